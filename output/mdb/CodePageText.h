// Text of the source table's code page as Jet 4 stores it, made straight
// from the table's bytes: each byte of a single-byte code page is one UTF-16
// unit, so a value is converted once, on its way into the database. Text of
// a multi-byte page (double-byte, UTF-8) goes through its UTF-8 text instead.
//
// Values are UTF-16LE. A Text or Memo column whose descriptor allows "Unicode
// compression" may instead hold FF FE followed by one byte per character;
// Access does so only for values of 3 to 1024 characters that all lie in
// U+0001..U+00FF, and so do we. Zero bytes never become text (the preview
// shows none, and inside compressed text a zero would switch modes).
#pragma once

#include <string>
#include <string_view>

#include "Dbf_CodePage.h"
#include "JetFormat.h"

namespace output::mdb {

class CodePageText {
public:
    explicit CodePageText(const dbf::Dbf_CodePage& codePage);

    // True when the bytes are their own UTF-8 text: plain ASCII without zero
    // bytes, in a code page that keeps ASCII.
    bool IsOwnUtf8(std::string_view bytes) const;
    // The bytes without the trailing ones that stand for a blank.
    std::string_view TrimTrailingBlanks(std::string_view bytes) const;

    // Appends the stored form of the bytes' text.
    void Append(std::string_view bytes, bool compressionAllowed, ByteString& out) const;
    // Bytes Append writes for the same value.
    size_t StoredSize(std::string_view bytes, bool compressionAllowed) const;

    // Text whose every byte is one unit (no zero bytes; a single-byte page
    // or plain ASCII) can be written straight into its place: its stored
    // size, or kNotDirect for other text.
    static constexpr size_t kNotDirect = size_t(-1);
    size_t DirectSize(std::string_view bytes, bool compressionAllowed) const;
    // Writes the stored form of bytes for which DirectSize or MemoDirectSize gave size.
    void PutDirect(std::string_view bytes, size_t size, uint8_t* out) const;

    // Memo text, compressed whatever its length (MemoText.h). The stored
    // size of text PutDirect can write (plain ASCII or a single-byte page's
    // text whose every character lies in U+0001..U+00FF), or kNotDirect.
    size_t MemoDirectSize(std::string_view bytes, bool compressionAllowed) const;
    // Appends the stored form of a memo's text, at most maxBytes of it; true
    // when the text was cut to fit.
    bool AppendMemo(std::string_view bytes, bool compressionAllowed, size_t maxBytes, ByteString& out) const;
    // Bytes AppendMemo writes for the same value.
    size_t MemoStoredSize(std::string_view bytes, bool compressionAllowed, size_t maxBytes) const;

private:
    bool IsNarrow(const uint8_t* p, size_t n) const;  // every unit within U+0000..U+00FF
    // Each byte of p (none of them zero, each one unit) as a unit of out:
    // one byte (compressed) or two.
    void PutUnits(const uint8_t* p, size_t n, bool compressed, uint8_t* out) const;
    std::u16string MultiByteUnits(std::string_view bytes) const;
    std::u16string Units(std::string_view bytes) const;  // zero bytes left out

    dbf::Dbf_CodePage m_codePage;  // for multi-byte pages; copies share its tables
    bool m_multiByte = false;

    char16_t m_units[256];
    bool m_hasWideUnits = false;
    bool m_dropsBytes = false;    // a byte other than zero has no unit of its own
    int m_blank = -1;             // the byte of U+0020, if any
    bool m_asciiIdentity = true;  // bytes 1..0x7F are U+0001..U+007F
};

}  // namespace output::mdb
