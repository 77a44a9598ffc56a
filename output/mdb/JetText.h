// Text as Jet 4 stores it.
//
// Values are UTF-16LE. A Text or Memo column whose descriptor allows "Unicode
// compression" may instead hold FF FE followed by one byte per character;
// Access does so only for values of 3 to 1024 characters that all lie in
// U+0001..U+00FF, and so do we (a zero byte inside would switch modes).
// Names of tables, columns and indexes are always plain UTF-16LE.
//
// Index keys of text use the "General (legacy)" sort order: one code per
// character, case-insensitive, then 01, extra bytes, 00. Only letters A-Z,
// digits, space and underscore are encoded here; they need no extra bytes.
#pragma once

#include <string>
#include <string_view>

#include "JetFormat.h"

namespace output::mdb {

// UTF-8 to UTF-16; malformed bytes become U+FFFD, U+0000 is dropped.
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view text);

// Appends the stored bytes of a text value.
void AppendEncodedText(std::string_view utf8, bool compressionAllowed, ByteString& out);
// Bytes AppendEncodedText writes for the same value.
size_t EncodedTextSize(std::string_view utf8, bool compressionAllowed);
// The same for well-formed UTF-8, faster: for sizing, not for writing.
size_t EncodedTextSizeBound(std::string_view utf8, bool compressionAllowed);

inline void AppendUtf16(std::u16string_view text, ByteString& out) {
    for (char16_t c : text)
        Append16(out, uint16_t(c));
}

// Simple case folding for the letters of the single-byte code pages (Latin,
// Greek, Cyrillic); other characters are returned unchanged.
char16_t FoldCase(char16_t c);
bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b);

// True for the characters TextIndexKey can encode.
bool IsPlainNameCharacter(char16_t c);
// Appends the sort key of a text made of plain name characters only.
void AppendTextIndexKey(std::u16string_view text, ByteString& out);

}  // namespace output::mdb
