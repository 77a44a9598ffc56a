// Single-byte code page to UTF-8, one table lookup per byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dbf {

class Dbf_CodePage {
public:
    // The code page that stands for the Windows "ANSI code page".
    static constexpr const char* kDefaultName = "cp1252";

    // Builds the table through iconv. Accepts iconv names ("CP1251",
    // "windows-1251", "KOI8-R") and bare Windows numbers ("1251"). Throws
    // std::invalid_argument for an unknown or multi-byte code page.
    explicit Dbf_CodePage(const std::string& name = kDefaultName);

    const std::string& Name() const { return m_name; }

    // Appends the text of the bytes up to the first zero byte.
    void AppendText(const uint8_t* bytes, size_t n, std::string& out) const;
    // Appends every byte's text, passing over zero bytes (memo text).
    void AppendTextSkippingZeros(const uint8_t* bytes, size_t n, std::string& out) const;
    void AppendByte(uint8_t b, std::string& out) const {
        const Entry& e = m_table[b];
        out.append(e.utf8, e.length);
    }

    std::string ToText(std::string_view bytes) const;

private:
    struct Entry {
        char utf8[3];
        uint8_t length;
    };
    std::string m_name;
    Entry m_table[256];
    bool m_asciiIdentity = true;  // bytes 1..0x7F map to themselves
};

}  // namespace dbf
