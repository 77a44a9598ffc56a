// The text a user sees for one cell, from the field's stored bytes.
//
// This runs for every cell of every record, so it appends to the caller's
// string and allocates nothing of its own, and it depends on no locale.
// A value that cannot be what its type says (a date past 9999, a time of day
// past midnight, a width that does not fit the type) is shown as the hex of
// its bytes: a damaged value is never dropped or guessed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Dbf_CodePage.h"
#include "Dbf_Field.h"

namespace dbf {

// Appends the text of one cell whose bytes are bytes[0..n). n is the field's
// length, or for Varchar and Varbinary the value's own length (the caller
// applies the length bit). MemoDigits, MemoBinary and NullFlags are the
// caller's to handle; given one, this shows its bytes in hex.
void AppendCellText(ValueEncoding encoding, const uint8_t* bytes, size_t n, const Dbf_CodePage& codePage,
                    std::string& out);

// Uppercase hex, two digits a byte, no separators.
void AppendHex(const uint8_t* bytes, size_t n, std::string& out);

// Appends "YYYY-MM-DD", the proleptic-Gregorian date of a Julian day number.
// Returns false, appending nothing, when the year would fall outside 1..9999.
bool AppendJulianDate(int64_t julianDay, std::string& out);

}  // namespace dbf
