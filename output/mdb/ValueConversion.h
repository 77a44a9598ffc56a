// Conversions of dBASE cell text (as the preview shows it) and of binary
// dates into Access values. Each conversion refuses rather than loses: a
// column takes a typed Access type only when every one of its values converts.
#pragma once

#include <cstdint>
#include <string_view>

namespace output::mdb {

std::string_view TrimBlanks(std::string_view text);
inline bool IsBlank(std::string_view text) {
    return TrimBlanks(text).empty();
}

struct ParsedNumber {
    double value = 0;
    int significantDigits = 0;  // leading and trailing zeros not counted
    bool whole = false;         // no non-zero digit after the decimal point
    bool fitsLong = false;      // whole and within the signed 32-bit range
    int32_t longValue = 0;
    bool fitsDouble = false;  // at most 15 significant digits, within range
};

// A number written in decimal, blanks around it allowed: [+-]digits[.digits]
// or [+-].digits, optionally followed by an exponent. False otherwise.
bool ParseNumber(std::string_view cell, ParsedNumber& out);

// A YYYYMMDD date of the years 100 to 9999 (the Access range), blanks around
// it allowed, as an OLE date: days since 1899-12-30. False otherwise.
bool ParseDate(std::string_view cell, double& oleDate);

// One of T t Y y (true) or F f N n (false), blanks around it allowed.
enum class Logical { True, False, Unknown };
Logical ParseLogical(std::string_view cell);

// Days since 1899-12-30 of a proleptic Gregorian date.
int64_t DaysSinceOleEpoch(int year, int month, int day);
// The ends of the Access range, 0100-01-01 and 9999-12-31, in days since 1899-12-30.
constexpr int64_t kFirstAccessDay = -657434;
constexpr int64_t kLastAccessDay = 2958465;
// The proleptic-Gregorian ordinal of 1899-12-30 (0001-01-01 is day 1).
constexpr int64_t kOrdinalOfOleEpoch = 693594;

// A day (since 1899-12-30) and a time of day (ms) as an OLE date: the day's number plus the
// fraction of the day, or, for days before 1899-12-30, minus it (-1.25 is
// 1899-12-29 06:00).
double OleDateTime(int64_t day, int64_t msOfDay);
// The current time as an OLE date (local time, as Access keeps it).
double OleDateNow();

}  // namespace output::mdb
