// Names and index keys of text as Jet 4 stores them.
//
// Names of tables, columns and indexes are plain UTF-16LE (values are stored
// as CodePageText.h describes).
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
