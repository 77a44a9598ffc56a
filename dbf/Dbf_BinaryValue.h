// What the bytes of a binary number or date field hold, read once by the
// field's encoding for every reader: the preview's text (Dbf_CellText.h) and
// the Access writer's typed columns both come from here, so they cannot
// disagree about a value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Dbf_Field.h"

namespace dbf {

// Day numbers: the proleptic-Gregorian ordinal counts 0001-01-01 as day 1;
// a Julian day number is that ordinal plus kJulianDayOfOrdinalZero.
constexpr int64_t kJulianDayOfOrdinalZero = 1721425;
constexpr int64_t kLastOrdinal = 3652059;  // 9999-12-31
constexpr int64_t kMsPerDay = 86400000;

struct Dbf_BinaryValue {
    enum class Kind {
        Empty,       // nothing stored: a date-time or dBASE 7 double of zero bytes
        Integer,     // I, +, ^; Y in ten-thousandths
        Real,        // B, O
        DateTime,    // T, @, =: ordinal and msOfDay, both in range
        Unreadable,  // a width or a value the encoding cannot hold
    };
    Kind kind = Kind::Unreadable;
    int64_t integer = 0;
    double real = 0;
    int64_t ordinal = 0;  // 1 .. kLastOrdinal
    int64_t msOfDay = 0;  // 0 .. kMsPerDay - 1
};

// The value of bytes[0..n) of a field of the encoding. Text, Varchar,
// Varbinary, BinaryHex, the memo pointers and NullFlags hold no such value:
// they read as Unreadable.
Dbf_BinaryValue ReadBinaryValue(ValueEncoding encoding, const uint8_t* bytes, size_t n);

}  // namespace dbf
