// A table's code page to UTF-8 by table lookup: one lookup per byte for a
// single-byte code page; a lead byte plus a two-byte table for the Far East
// double-byte pages; UTF-8 checked as it passes through.
//
// No byte is ever dropped except zero bytes: a byte the code page leaves
// undefined (alone or as part of a sequence) becomes the character of the
// same value, U+0080..U+00FF for bytes above 0x7F.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dbf {

// One character of a text, for code that studies text rather than shows it.
struct Dbf_Character {
    uint32_t codePoint = 0;  // as AppendText gives it
    uint8_t size = 1;        // bytes it takes
    bool defined = true;     // false for a byte kept as U+00xx for want of a character
};

class Dbf_CodePage {
public:
    // The code page that stands for the Windows "ANSI code page".
    static constexpr const char* kDefaultName = "cp1252";

    // Builds the tables through iconv. Accepts iconv names ("CP1251",
    // "windows-1251", "KOI8-R", "GBK", "Big5", "Shift_JIS"), bare Windows
    // numbers ("1251", "936") and UTF-8 ("UTF-8", "utf8", "65001"). Throws
    // std::invalid_argument for an unknown code page and for multi-byte ones
    // other than UTF-8 and two-byte pages that keep ASCII (no UTF-16, no
    // GB18030).
    explicit Dbf_CodePage(const std::string& name = kDefaultName);

    const std::string& Name() const { return m_name; }
    bool IsMultiByte() const { return m_kind != Kind::SingleByte; }

    // Appends the text of the bytes up to the first zero byte.
    void AppendText(const uint8_t* bytes, size_t n, std::string& out) const;
    // Appends every byte's text, passing over zero bytes (memo text). A zero
    // byte also ends a multi-byte sequence.
    void AppendTextSkippingZeros(const uint8_t* bytes, size_t n, std::string& out) const;
    // The text of one byte on its own. In a multi-byte page a byte that only
    // starts a sequence gives the character of the same value.
    void AppendByte(uint8_t b, std::string& out) const {
        const Entry& e = m_table[b];
        out.append(e.utf8, e.length);
    }

    std::string ToText(std::string_view bytes) const;

    // The character at the start of the bytes (n >= 1, bytes[0] not zero),
    // as AppendText reads it.
    Dbf_Character DecodeCharacter(const uint8_t* bytes, size_t n) const;

    struct PairTable;  // the two-byte sequences of a double-byte page

private:
    enum class Kind : uint8_t { SingleByte, DoubleByte, Utf8 };
    struct Entry {
        char utf8[3];
        uint8_t length;
    };

    void AppendMultiByte(const uint8_t* bytes, size_t n, std::string& out) const;

    std::string m_name;
    Entry m_table[256];
    bool m_asciiIdentity = true;  // bytes 1..0x7F map to themselves
    Kind m_kind = Kind::SingleByte;
    uint8_t m_undefined[32] = {};  // bit per byte the page leaves undefined on its own
    // Shared by copies and by every page built under the same name.
    std::shared_ptr<const PairTable> m_pairs;
};

}  // namespace dbf
