#include "Dbf_CellText.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "Dbf_BinaryValue.h"

namespace dbf {
namespace {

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
    if (encoding == ValueEncoding::Text || encoding == ValueEncoding::Varchar) {
        codePage.AppendText(bytes, n, out);
        return;
    }
    const Dbf_BinaryValue value = ReadBinaryValue(encoding, bytes, n);
    switch (value.kind) {
        case Dbf_BinaryValue::Kind::Empty:
            return;
        case Dbf_BinaryValue::Kind::Integer:
            if (encoding == ValueEncoding::CurrencyLE)
                return AppendCurrency(value.integer, out);
            return AppendInteger(value.integer, out);
        case Dbf_BinaryValue::Kind::Real:
            return AppendDouble(value.real, out);
        case Dbf_BinaryValue::Kind::DateTime:
            return AppendDateTime(value.ordinal, value.msOfDay, out);
        case Dbf_BinaryValue::Kind::Unreadable:
            break;
    }
    AppendHex(bytes, n, out);
}

}  // namespace dbf
