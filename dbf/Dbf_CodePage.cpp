#include "Dbf_CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace dbf {
namespace {

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

std::string IconvName(const std::string& name) {
    bool allDigits = !name.empty() &&
                     std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
    return allDigits ? "CP" + name : name;
}

// The code point of one byte, or -1 when the code page leaves it undefined.
// Throws when the byte starts a multi-byte sequence.
long DecodeByte(iconv_t cd, uint8_t b, const std::string& name) {
    char in[1] = {char(b)};
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (r == size_t(-1)) {
        if (errno == EINVAL)
            throw std::invalid_argument("code page " + name + " is not a single-byte code page");
        return -1;
    }
    if (outLeft != sizeof out - 4)
        return -1;
    uint32_t cp;
    std::memcpy(&cp, out, 4);
    return long(cp);
}

}  // namespace

Dbf_CodePage::Dbf_CodePage(const std::string& name) : m_name(name) {
    std::string iconvName = IconvName(name);
    iconv_t cd = iconv_open("UTF-32LE", iconvName.c_str());
    if (cd == iconv_t(-1))
        throw std::invalid_argument("unknown code page: " + name);
    try {
        for (int b = 0; b < 256; ++b) {
            long cp = DecodeByte(cd, uint8_t(b), name);
            // A byte the code page leaves undefined becomes the control
            // character of the same value, so that no byte is dropped.
            if (cp < 0 || cp > 0xFFFF)
                cp = b;
            Entry& e = m_table[b];
            if (cp < 0x80) {
                e.utf8[0] = char(cp);
                e.length = 1;
            } else if (cp < 0x800) {
                e.utf8[0] = char(0xC0 | (cp >> 6));
                e.utf8[1] = char(0x80 | (cp & 0x3F));
                e.length = 2;
            } else {
                e.utf8[0] = char(0xE0 | (cp >> 12));
                e.utf8[1] = char(0x80 | ((cp >> 6) & 0x3F));
                e.utf8[2] = char(0x80 | (cp & 0x3F));
                e.length = 3;
            }
        }
    } catch (...) {
        iconv_close(cd);
        throw;
    }
    iconv_close(cd);
    m_table[0].length = 0;  // a zero byte never becomes text
    for (int b = 1; b < 0x80; ++b)
        if (m_table[b].length != 1 || uint8_t(m_table[b].utf8[0]) != b)
            m_asciiIdentity = false;
}

void Dbf_CodePage::AppendText(const uint8_t* bytes, size_t n, std::string& out) const {
    const void* zero = std::memchr(bytes, 0, n);
    if (zero)
        n = size_t(static_cast<const uint8_t*>(zero) - bytes);
    AppendTextSkippingZeros(bytes, n, out);
}

void Dbf_CodePage::AppendTextSkippingZeros(const uint8_t* bytes, size_t n, std::string& out) const {
    // Converted through a buffer on the stack, so that the string grows once
    // per chunk instead of once per run of text or per byte.
    constexpr size_t kChunk = 1024;
    char buffer[3 * kChunk];
    for (size_t i = 0; i < n;) {
        const size_t end = std::min(n, i + kChunk);
        char* o = buffer;
        while (i < end) {
            if (m_asciiIdentity) {
                // Bytes 1 to 0x7F are their own text and copy eight at a time.
                // A byte is flagged when it is zero (it borrows, so its high
                // bit shows after the subtraction) or above 0x7F; the lowest
                // flagged byte is exact, as the plain bytes below it lend no
                // borrow, and those plain bytes are kept.
                for (uint64_t w; i + 8 <= end;) {
                    std::memcpy(&w, bytes + i, 8);
                    std::memcpy(o, &w, 8);  // the buffer has room for all eight
                    const uint64_t flags = ((w - 0x0101010101010101ull) | w) & 0x8080808080808080ull;
                    if (flags == 0) {
                        i += 8;
                        o += 8;
                        continue;
                    }
                    const size_t plain = kLittleEndian ? size_t(__builtin_ctzll(flags)) / 8 : 0;
                    i += plain;
                    o += plain;
                    break;
                }
                if (i == end)
                    break;
            }
            const Entry& e = m_table[bytes[i++]];
            std::memcpy(o, e.utf8, sizeof e.utf8);
            o += e.length;
        }
        out.append(buffer, size_t(o - buffer));
    }
}

std::string Dbf_CodePage::ToText(std::string_view bytes) const {
    std::string out;
    AppendText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    return out;
}

}  // namespace dbf
