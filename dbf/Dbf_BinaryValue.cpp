/*
 * Turns the raw bytes of a binary number or date field into a Dbf_BinaryValue tagged by kind. Byte
 * loaders assemble little- or big-endian integers, and DoubleFromBits reinterprets a 64-bit
 * pattern as a double. The date decoders check the ordinal range before building a DateTime.
 * ReadBinaryValue picks a decoder by encoding only when the width matches; any other width or
 * encoding reads as Unreadable.
 */
#include "Dbf_BinaryValue.h"

#include <cmath>
#include <cstring>

namespace dbf {
namespace {

// Bytes 01 02 03 04 load as 0x04030201; the big-endian loader below gives 0x01020304.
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
    // memcpy copies the bit pattern unchanged, where a cast would convert the number.
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool IsOrdinalInRange(int64_t ordinal) {
    return ordinal >= 1 && ordinal <= kLastOrdinal;
}

Dbf_BinaryValue Integer(int64_t value) {
    Dbf_BinaryValue v;
    v.kind = Dbf_BinaryValue::Kind::Integer;
    v.integer = value;
    return v;
}

Dbf_BinaryValue Real(double value) {
    Dbf_BinaryValue v;
    v.kind = Dbf_BinaryValue::Kind::Real;
    v.real = value;
    return v;
}

Dbf_BinaryValue Of(Dbf_BinaryValue::Kind kind) {
    Dbf_BinaryValue v;
    v.kind = kind;
    return v;
}

Dbf_BinaryValue DateTime(int64_t ordinal, int64_t msOfDay) {
    // Every DateTime kind is built only here, so its ordinal and msOfDay always lie in the ranges
    // the header gives.
    if (!IsOrdinalInRange(ordinal) || msOfDay < 0 || msOfDay >= kMsPerDay)
        return Of(Dbf_BinaryValue::Kind::Unreadable);
    Dbf_BinaryValue v;
    v.kind = Dbf_BinaryValue::Kind::DateTime;
    v.ordinal = ordinal;
    v.msOfDay = msOfDay;
    return v;
}

Dbf_BinaryValue DateTimeLE(const uint8_t* bytes) {
    const int32_t julianDay = int32_t(LoadU32LE(bytes));
    const int32_t msOfDay = int32_t(LoadU32LE(bytes + 4));
    // All eight bytes zero means nothing stored. Julian day 1721426 gives ordinal 1; a Julian day
    // of 0 with a nonzero time gives ordinal -1721425 and so Unreadable.
    if (julianDay == 0 && msOfDay == 0)
        return Of(Dbf_BinaryValue::Kind::Empty);
    return DateTime(int64_t(julianDay) - kJulianDayOfOrdinalZero, msOfDay);
}

Dbf_BinaryValue TimestampBE(const uint8_t* bytes) {
    const uint64_t bits = LoadU64BE(bytes);
    if (bits == 0)
        return Of(Dbf_BinaryValue::Kind::Empty);
    const double ms = DoubleFromBits(bits);
    // Compared as doubles first: a huge or non-finite value must not reach
    // the integer conversion.
    const double days = std::isfinite(ms) ? std::floor(ms / double(kMsPerDay)) : 0.0;
    if (!(days >= 1.0 && days <= double(kLastOrdinal)))
        return Of(Dbf_BinaryValue::Kind::Unreadable);
    int64_t ordinal = int64_t(days);
    int64_t msOfDay = std::llround(ms - days * double(kMsPerDay));
    // An ordinal pushed past kLastOrdinal by this step is rejected by DateTime.
    if (msOfDay >= kMsPerDay) {  // rounded up to the next midnight
        msOfDay -= kMsPerDay;
        ++ordinal;
    }
    return DateTime(ordinal, msOfDay);
}

Dbf_BinaryValue DoubleBEOrdered(const uint8_t* bytes) {
    uint64_t bits = LoadU64BE(bytes);
    if (bits == 0)
        return Of(Dbf_BinaryValue::Kind::Empty);
    // Stored so that the bytes sort as the values do: non-negative values
    // have the sign bit set, negative ones have every bit inverted.
    constexpr uint64_t kSignBit = uint64_t(1) << 63;
    // 1.0 (0x3FF0000000000000) is stored as 0xBFF0000000000000, and -1.0 as 0x400FFFFFFFFFFFFF;
    // clearing the sign bit or inverting every bit restores each.
    bits = (bits & kSignBit) ? bits & ~kSignBit : ~bits;
    return Real(DoubleFromBits(bits));
}

}  // namespace

Dbf_BinaryValue ReadBinaryValue(ValueEncoding encoding, const uint8_t* bytes, size_t n) {
    switch (encoding) {
        case ValueEncoding::Int32LE:
            if (n == 4)
                return Integer(int32_t(LoadU32LE(bytes)));
            break;
        case ValueEncoding::Int32BESignFlip:
            // The sign bit is stored flipped: bytes 80 00 00 05 read as 5, and 7F FF FF FF as -1.
            if (n == 4)
                return Integer(int32_t(LoadU32BE(bytes) ^ 0x80000000u));
            break;
        case ValueEncoding::Int64LE:
        // Currency reads as the same raw 64-bit integer; per the Kind comment it counts
        // ten-thousandths, so a stored 12345 means 1.2345.
        case ValueEncoding::CurrencyLE:
            if (n == 8)
                return Integer(int64_t(LoadU64LE(bytes)));
            break;
        case ValueEncoding::DoubleLE:
            if (n == 8)
                return Real(DoubleFromBits(LoadU64LE(bytes)));
            break;
        case ValueEncoding::DoubleBEOrdered:
            if (n == 8)
                return DoubleBEOrdered(bytes);
            break;
        case ValueEncoding::DateTimeLE:
            if (n == 8)
                return DateTimeLE(bytes);
            break;
        case ValueEncoding::TimestampBE:
            if (n == 8)
                return TimestampBE(bytes);
            break;
        default:
            break;
    }
    // Reached on a width mismatch or on any encoding without a case here, such as text or memo
    // pointers.
    return Of(Dbf_BinaryValue::Kind::Unreadable);
}

}  // namespace dbf
