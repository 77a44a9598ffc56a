/*
 * Converts cell text into Access values: numbers with flags for whether they fit Long or Double,
 * YYYYMMDD dates, one-letter logicals, and OLE day counts with a fraction for the time of day.
 * Each parser trims spaces first and accepts only the whole remaining text.
 */
#include "ValueConversion.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <string>

namespace output::mdb {
namespace {

constexpr int kDoubleDigits = 15;  // decimal digits that always survive a trip through a double

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Only spaces are removed, not tabs or other whitespace.
std::string_view TrimBlanks(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    return text.substr(begin, end - begin);
}

// Returns false only for bad syntax. A well-formed number that fits neither type returns true with
// both fits flags false.
bool ParseNumber(std::string_view cell, ParsedNumber& out) {
    std::string_view t = TrimBlanks(cell);
    // Resetting first means every field not set below keeps its default.
    out = ParsedNumber();
    size_t i = 0;
    const bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    const size_t mantissaStart = i;
    // The mantissa's digits without the point: how many, where the point and
    // the first and last non-zero digits were, and their value while exact.
    constexpr uint64_t kExactLimit = uint64_t(1) << 53;
    long digitCount = 0, pointPosition = -1, firstNonZero = -1, lastNonZero = -1;
    uint64_t mantissa = 0;
    bool mantissaExact = true;
    for (; i < t.size(); ++i) {
        if (IsDigit(t[i])) {
            const int digit = t[i] - '0';
            if (digit != 0) {
                if (firstNonZero < 0)
                    firstNonZero = digitCount;
                lastNonZero = digitCount;
            }
            // The mantissa grows only while below 2^53/10, so every accumulated value stays an
            // exact double. Leading zeros leave it at 0.
            if (mantissa < kExactLimit / 10)
                mantissa = mantissa * 10 + uint64_t(digit);
            else
                mantissaExact = false;
            ++digitCount;
        } else if (t[i] == '.' && pointPosition < 0) {
            pointPosition = digitCount;
        } else {
            break;
        }
    }
    // Text with no digits, such as "." or "-", is rejected.
    if (digitCount == 0)
        return false;
    long exponent = 0;
    bool hasExponent = false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        const bool negativeExponent = j < t.size() && t[j] == '-';
        if (j < t.size() && (t[j] == '+' || t[j] == '-'))
            ++j;
        if (j == t.size() || !IsDigit(t[j]))
            return false;
        for (; j < t.size() && IsDigit(t[j]); ++j)
            exponent = std::min(exponent * 10 + (t[j] - '0'), 100000L);
        if (negativeExponent)
            exponent = -exponent;
        hasExponent = true;
        i = j;
    }
    if (i != t.size())
        return false;

    // value = 0.<significant digits> scaled: the first significant digit's
    // power of ten is `lead`, the last one's is `last`.
    const long integerDigits = pointPosition < 0 ? digitCount : pointPosition;
    if (firstNonZero < 0) {
        out.significantDigits = 0;
        out.whole = true;
    } else {
        // For "120.50": 5 digits, 3 before the point, non-zero digits at 0 and 3, giving 4
        // significant digits and lastPower 3-1-3 = -1, so not whole. For "1.5e1", lastPower is
        // 1-1-1+1 = 0, so it is whole.
        out.significantDigits = int(lastNonZero - firstNonZero + 1);
        const long lastPower = integerDigits - 1 - lastNonZero + exponent;
        out.whole = lastPower >= 0;
    }

    double value = 0;
    bool parsed = false;
    const long fractionDigits = digitCount - integerDigits;
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // For "12.5" this computes 125 / 1e1.
    if (!hasExponent && mantissaExact && fractionDigits <= 22) {
        // Both the mantissa and the power of ten are exact doubles, so one
        // division rounds exactly as reading the decimal would.
        value = double(mantissa) / kPowersOfTen[fractionDigits];
        if (negative)
            value = -value;
        parsed = true;
    } else {
        // std::from_chars rejects a leading '+', so parsing starts after the sign and '-' is put
        // back.
        std::string plain(t.substr(mantissaStart));
        if (negative)
            plain.insert(plain.begin(), '-');
        const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
        parsed = ec == std::errc() && end == plain.data() + plain.size();
    }
    // A value of zero is allowed only when every digit is 0. A non-zero text that gives a
    // subnormal or zero double fails.
    const bool normal =
        parsed && std::isfinite(value) && (out.significantDigits == 0 || std::isnormal(value));
    out.value = value;
    out.fitsDouble = normal && out.significantDigits <= kDoubleDigits;
    // The absolute-value test lets -2147483648 through, and the range check then rejects
    // +2147483648.
    if (out.whole && normal && std::fabs(value) <= 2147483648.0) {
        const double rounded = std::nearbyint(value);
        if (rounded >= -2147483648.0 && rounded <= 2147483647.0 && rounded == value) {
            out.fitsLong = true;
            out.longValue = int32_t(rounded);
        }
    }
    return true;
}

// January and February count in the previous year, so the leap day ends the year and day-of-year
// runs from March. Years are grouped into 400-year eras of 146097 days, with floor division for
// negative years.
int64_t DaysSinceOleEpoch(int year, int month, int day) {
    // Days from 1970-01-01 (Howard Hinnant's days_from_civil), then shifted.
    const int64_t y = int64_t(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t unixDays = era * 146097 + doe - 719468;
    return unixDays + 25569;  // 1899-12-30 is 25569 days before 1970-01-01
}

bool ParseDate(std::string_view cell, double& oleDate) {
    const std::string_view t = TrimBlanks(cell);
    if (t.size() != 8)
        return false;
    for (char c : t)
        if (!IsDigit(c))
            return false;
    const int year = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
    const int month = (t[4] - '0') * 10 + (t[5] - '0');
    const int day = (t[6] - '0') * 10 + (t[7] - '0');
    // Years 0 to 99 are rejected.
    if (year < 100 || month < 1 || month > 12 || day < 1)
        return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A year divisible by 100 but not by 400 is not leap, so day 29 of month 2 fails there.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return false;
    oleDate = double(DaysSinceOleEpoch(year, month, day));
    return true;
}

Logical ParseLogical(std::string_view cell) {
    const std::string_view t = TrimBlanks(cell);
    // A blank cell is Unknown, and that keeps a Logical column Text.
    if (t.size() != 1)
        return Logical::Unknown;
    switch (t[0]) {
        case 'T':
        case 't':
        case 'Y':
        case 'y':
            return Logical::True;
        case 'F':
        case 'f':
        case 'N':
        case 'n':
            return Logical::False;
        default:
            return Logical::Unknown;
    }
}

double OleDateTime(int64_t day, int64_t msOfDay) {
    // The milliseconds are an exact double within the Access range, so one
    // division rounds the date once.
    constexpr int64_t kMsPerDay = 86400000;
    // Before day 0 the time of day moves further from zero. Day -1 at 12 hours gives
    // -86400000-43200000 ms, which is -1.5.
    const int64_t ms = day < 0 ? day * kMsPerDay - msOfDay : day * kMsPerDay + msOfDay;
    return double(ms) / double(kMsPerDay);
}

double OleDateNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Uses local time at whole seconds, so 06:00:00 adds 0.25 to the day count.
    const double days = double(DaysSinceOleEpoch(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    return days + seconds / 86400.0;
}

}  // namespace output::mdb
