// Memo text as Jet 4 stores it, in the fewest bytes the readers take.
//
// A value is plain UTF-16LE, or "compressed": FF FE, then bytes read in two
// modes that a zero byte switches between, starting with one byte per
// character (U+0001..U+00FF, the high byte left out) and otherwise two (the
// unit, low byte first). Runs of characters whose high byte is zero so take
// half the room, which lets a Memo value (at most 16,777,215 bytes) hold as
// many Latin characters as the engine reads into one memo.
//
// What the readers need, beyond the format itself:
//   - a unit whose low byte is zero (U+0100, U+4E00, ...) cannot appear in
//     two-byte mode: mdbtools and mdb-reader take any zero byte for a switch.
//     Text holding one is stored plain.
//   - the value never ends in two-byte mode: mdb-reader drops a last
//     two-byte character that ends the value, so a zero byte switches back.
// A run of one-byte characters between two-byte ones is switched to only
// where that saves room (three characters or more: two switches cost two
// bytes). The shorter of the compressed and the plain form is stored.
//
// Text whose stored form would be longer than the room is cut, at a
// character (never inside a surrogate pair), to the longest start that fits.
#pragma once

#include <string_view>

#include "JetFormat.h"

namespace output::mdb {

// Appends the stored form of the units, at most maxBytes of it; true when
// the text was cut to fit.
bool AppendMemoText(std::u16string_view units, bool compressionAllowed, size_t maxBytes, ByteString& out);

}  // namespace output::mdb
