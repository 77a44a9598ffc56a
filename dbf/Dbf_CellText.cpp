#include "Dbf_CellText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace dbf {
namespace {

// Day numbers: the proleptic-Gregorian ordinal counts 0001-01-01 as day 1;
// a Julian day number is that ordinal plus kJulianDayOfOrdinalZero.
constexpr int64_t kJulianDayOfOrdinalZero = 1721425;
constexpr int64_t kLastOrdinal = 3652059;  // 9999-12-31
constexpr int64_t kMsPerDay = 86400000;

uint32_t LoadU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t LoadU32BE(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint64_t LoadU64LE(const uint8_t* p) {
    return uint64_t(LoadU32LE(p)) | uint64_t(LoadU32LE(p + 4)) << 32;
}

uint64_t LoadU64BE(const uint8_t* p) {
    return uint64_t(LoadU32BE(p)) << 32 | uint64_t(LoadU32BE(p + 4));
}

double DoubleFromBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool AllZero(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

template <typename Integer>
void AppendInteger(Integer value, std::string& out) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, size_t(result.ptr - buffer));
}

void AppendDouble(double value, std::string& out) {
    // to_chars writes "-nan" for a NaN with its sign bit set; a sign on NaN
    // means nothing to a reader.
    if (std::isnan(value)) {
        out.append("nan");
        return;
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, size_t(result.ptr - buffer));
}

// Writes value as exactly `digits` decimal digits (value < 10^digits).
char* PutDigits(char* p, uint32_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
    return p + digits;
}

// Writes "YYYY-MM-DD" for an ordinal in 1..kLastOrdinal; returns the end.
char* PutOrdinalDate(char* p, int64_t ordinal) {
    // Days since 0000-03-01, so that the leap day ends each 400-year era
    // (the civil-from-days method); the ordinal range keeps it positive.
    const uint32_t z = uint32_t(ordinal + 305);  // 32 bits: the division is cheaper
    const uint32_t era = z / 146097;
    const uint32_t dayOfEra = z - era * 146097;
    const uint32_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const uint32_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const uint32_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const uint32_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const uint32_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const uint32_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    p = PutDigits(p, year, 4);
    *p++ = '-';
    p = PutDigits(p, month, 2);
    *p++ = '-';
    return PutDigits(p, day, 2);
}

// Appends "YYYY-MM-DD HH:MM:SS", with ".mmm" only when the milliseconds are
// not whole seconds. The caller has checked both ranges.
void AppendDateTime(int64_t ordinal, int64_t msOfDay, std::string& out) {
    char buffer[24];
    char* p = PutOrdinalDate(buffer, ordinal);
    const uint32_t ms = uint32_t(msOfDay);
    *p++ = ' ';
    p = PutDigits(p, ms / 3600000, 2);
    *p++ = ':';
    p = PutDigits(p, ms / 60000 % 60, 2);
    *p++ = ':';
    p = PutDigits(p, ms / 1000 % 60, 2);
    if (ms % 1000 != 0) {
        *p++ = '.';
        p = PutDigits(p, ms % 1000, 3);
    }
    out.append(buffer, size_t(p - buffer));
}

bool IsOrdinalInRange(int64_t ordinal) {
    return ordinal >= 1 && ordinal <= kLastOrdinal;
}

void AppendCurrency(int64_t tenThousandths, std::string& out) {
    // Unsigned magnitude, so that INT64_MIN needs no special case.
    const bool negative = tenThousandths < 0;
    const uint64_t magnitude = negative ? 0 - uint64_t(tenThousandths) : uint64_t(tenThousandths);
    if (negative)
        out.push_back('-');
    AppendInteger(magnitude / 10000, out);
    char fraction[5] = {'.'};
    PutDigits(fraction + 1, uint32_t(magnitude % 10000), 4);
    out.append(fraction, sizeof fraction);
}

void AppendDateTimeLE(const uint8_t* bytes, std::string& out) {
    const int32_t julianDay = int32_t(LoadU32LE(bytes));
    const int32_t msOfDay = int32_t(LoadU32LE(bytes + 4));
    if (julianDay == 0 && msOfDay == 0)
        return;
    const int64_t ordinal = int64_t(julianDay) - kJulianDayOfOrdinalZero;
    if (!IsOrdinalInRange(ordinal) || msOfDay < 0 || msOfDay >= kMsPerDay) {
        AppendHex(bytes, 8, out);
        return;
    }
    AppendDateTime(ordinal, msOfDay, out);
}

void AppendTimestampBE(const uint8_t* bytes, std::string& out) {
    if (AllZero(bytes, 8))
        return;
    const double ms = DoubleFromBits(LoadU64BE(bytes));
    // Compared as doubles first: a huge or non-finite value must not reach
    // the integer conversion.
    const double days = std::isfinite(ms) ? std::floor(ms / double(kMsPerDay)) : 0.0;
    if (!(days >= 1.0 && days <= double(kLastOrdinal))) {
        AppendHex(bytes, 8, out);
        return;
    }
    int64_t ordinal = int64_t(days);
    int64_t msOfDay = std::llround(ms - days * double(kMsPerDay));
    if (msOfDay >= kMsPerDay) {  // rounded up to the next midnight
        msOfDay -= kMsPerDay;
        ++ordinal;
    }
    if (!IsOrdinalInRange(ordinal) || msOfDay < 0) {
        AppendHex(bytes, 8, out);
        return;
    }
    AppendDateTime(ordinal, msOfDay, out);
}

void AppendDoubleBEOrdered(const uint8_t* bytes, std::string& out) {
    uint64_t bits = LoadU64BE(bytes);
    if (bits == 0)
        return;
    // Stored so that the bytes sort as the values do: non-negative values
    // have the sign bit set, negative ones have every bit inverted.
    constexpr uint64_t kSignBit = uint64_t(1) << 63;
    bits = (bits & kSignBit) ? bits & ~kSignBit : ~bits;
    AppendDouble(DoubleFromBits(bits), out);
}

}  // namespace

void AppendHex(const uint8_t* bytes, size_t n, std::string& out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const size_t at = out.size();
    out.resize(at + 2 * n);
    char* p = &out[at];
    for (size_t i = 0; i < n; ++i) {
        *p++ = kDigits[bytes[i] >> 4];
        *p++ = kDigits[bytes[i] & 0x0F];
    }
}

bool AppendJulianDate(int64_t julianDay, std::string& out) {
    if (julianDay < kJulianDayOfOrdinalZero + 1 || julianDay > kJulianDayOfOrdinalZero + kLastOrdinal)
        return false;
    char buffer[10];
    char* end = PutOrdinalDate(buffer, julianDay - kJulianDayOfOrdinalZero);
    out.append(buffer, size_t(end - buffer));
    return true;
}

void AppendCellText(ValueEncoding encoding, const uint8_t* bytes, size_t n, const Dbf_CodePage& codePage,
                    std::string& out) {
    switch (encoding) {
        case ValueEncoding::Text:
        case ValueEncoding::Varchar:
            codePage.AppendText(bytes, n, out);
            return;
        case ValueEncoding::Int32LE:
            if (n == 4)
                return AppendInteger(int32_t(LoadU32LE(bytes)), out);
            break;
        case ValueEncoding::Int32BESignFlip:
            if (n == 4)
                return AppendInteger(int32_t(LoadU32BE(bytes) ^ 0x80000000u), out);
            break;
        case ValueEncoding::Int64LE:
            if (n == 8)
                return AppendInteger(int64_t(LoadU64LE(bytes)), out);
            break;
        case ValueEncoding::CurrencyLE:
            if (n == 8)
                return AppendCurrency(int64_t(LoadU64LE(bytes)), out);
            break;
        case ValueEncoding::DoubleLE:
            if (n == 8)
                return AppendDouble(DoubleFromBits(LoadU64LE(bytes)), out);
            break;
        case ValueEncoding::DoubleBEOrdered:
            if (n == 8)
                return AppendDoubleBEOrdered(bytes, out);
            break;
        case ValueEncoding::DateTimeLE:
            if (n == 8)
                return AppendDateTimeLE(bytes, out);
            break;
        case ValueEncoding::TimestampBE:
            if (n == 8)
                return AppendTimestampBE(bytes, out);
            break;
        case ValueEncoding::Varbinary:
        case ValueEncoding::BinaryHex:
        case ValueEncoding::MemoDigits:
        case ValueEncoding::MemoBinary:
        case ValueEncoding::NullFlags:
            break;
    }
    AppendHex(bytes, n, out);
}

}  // namespace dbf
