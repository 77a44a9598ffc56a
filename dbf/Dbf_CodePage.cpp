#include "Dbf_CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace dbf {

struct Dbf_CodePage::PairTable {
    struct Pair {
        char utf8[6];
        uint8_t length;  // 0: the page leaves the two bytes undefined
    };
    int16_t rowOf[256];       // the lead byte's row of pairs, or -1
    std::vector<Pair> pairs;  // 256 per lead byte, by trail byte
};

namespace {

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// Bytes 1 to 0x7F are their own text and copy eight at a time, from i
// towards end, into o (which has room for eight more). A byte is flagged when
// it is zero (it borrows, so its high bit shows after the subtraction) or
// above 0x7F; the lowest flagged byte is exact, as the plain bytes below it
// lend no borrow, and those plain bytes are kept. Returns where it stopped.
inline size_t CopyPlainAscii(const uint8_t* bytes, size_t i, size_t end, char*& o) {
    for (uint64_t w; i + 8 <= end;) {
        std::memcpy(&w, bytes + i, 8);
        std::memcpy(o, &w, 8);
        const uint64_t flags = ((w - 0x0101010101010101ull) | w) & 0x8080808080808080ull;
        if (flags == 0) {
            i += 8;
            o += 8;
            continue;
        }
        const size_t plain = kLittleEndian ? size_t(__builtin_ctzll(flags)) / 8 : 0;
        o += plain;
        return i + plain;
    }
    return i;
}

std::string Squeezed(const std::string& name) {
    std::string s;
    for (unsigned char c : name)
        if (c != '-' && c != '_' && c != ' ')
            s += char(std::toupper(c));
    return s;
}

bool IsUtf8Name(const std::string& name) {
    const std::string s = Squeezed(name);
    return s == "UTF8" || s == "65001" || s == "CP65001";
}

std::string IconvName(const std::string& name) {
    bool allDigits = !name.empty() &&
                     std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
    return allDigits ? "CP" + name : name;
}

enum class Outcome { Converted, Undefined, Incomplete };

// Converts one byte sequence on its own; code points of the result in cps.
Outcome Convert(iconv_t cd, const uint8_t* bytes, size_t n, std::vector<uint32_t>& cps) {
    char in[4];
    std::memcpy(in, bytes, n);
    char out[32];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = n, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1))
        return errno == EINVAL ? Outcome::Incomplete : Outcome::Undefined;
    // Pages that hold a character back to see what follows give it up here.
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == size_t(-1))
        return Outcome::Undefined;
    cps.resize((sizeof out - outLeft) / 4);
    for (size_t k = 0; k < cps.size(); ++k)
        std::memcpy(&cps[k], out + 4 * k, 4);
    return cps.empty() ? Outcome::Undefined : Outcome::Converted;
}

size_t EncodeUtf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// The first code point of well-formed UTF-8.
uint32_t DecodeUtf8(const char* s) {
    const auto b = [&](int k) { return uint32_t(uint8_t(s[k])); };
    if (b(0) < 0x80)
        return b(0);
    if (b(0) < 0xE0)
        return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    if (b(0) < 0xF0)
        return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

// The length of the well-formed UTF-8 sequence at p (p[0] >= 0x80), or 0.
size_t Utf8SequenceLength(const uint8_t* p, size_t available) {
    const uint8_t b = p[0];
    const auto follows = [](uint8_t c) { return (c & 0xC0) == 0x80; };
    if (b < 0xC2)
        return 0;
    if (b < 0xE0)
        return available >= 2 && follows(p[1]) ? 2 : 0;
    if (b < 0xF0) {
        // No overlong forms and no surrogates.
        const uint8_t low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
        return available >= 3 && p[1] >= low && p[1] <= high && follows(p[2]) ? 3 : 0;
    }
    if (b < 0xF5) {
        const uint8_t low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
        return available >= 4 && p[1] >= low && p[1] <= high && follows(p[2]) && follows(p[3]) ? 4 : 0;
    }
    return 0;
}

std::shared_ptr<const Dbf_CodePage::PairTable> BuildPairTable(iconv_t cd, const std::vector<uint8_t>& leads,
                                                              const std::string& name) {
    auto table = std::make_shared<Dbf_CodePage::PairTable>();
    std::fill(std::begin(table->rowOf), std::end(table->rowOf), int16_t(-1));
    table->pairs.resize(256 * leads.size());
    std::vector<uint32_t> cps;
    for (size_t row = 0; row < leads.size(); ++row) {
        table->rowOf[leads[row]] = int16_t(row);
        for (int trail = 1; trail < 256; ++trail) {
            const uint8_t in[2] = {leads[row], uint8_t(trail)};
            const Outcome outcome = Convert(cd, in, 2, cps);
            if (outcome == Outcome::Incomplete)
                throw std::invalid_argument(
                    "code page " + name + " has characters of more than two bytes, which are not supported");
            if (outcome != Outcome::Converted)
                continue;
            // At most three bytes of text per byte, as for single bytes.
            char utf8[8];
            size_t length = 0;
            bool fits = true;
            for (uint32_t cp : cps) {
                if (cp > 0x10FFFF || length + 4 > sizeof utf8) {
                    fits = false;
                    break;
                }
                length += EncodeUtf8(cp, utf8 + length);
            }
            Dbf_CodePage::PairTable::Pair& pair = table->pairs[256 * row + size_t(trail)];
            if (fits && length <= sizeof pair.utf8) {
                std::memcpy(pair.utf8, utf8, length);
                pair.length = uint8_t(length);
            }
        }
    }
    return table;
}

// Built once per name for the whole process: a double-byte table takes some
// 30,000 conversions.
std::shared_ptr<const Dbf_CodePage::PairTable> SharedPairTable(iconv_t cd, const std::vector<uint8_t>& leads,
                                                               const std::string& iconvName,
                                                               const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Dbf_CodePage::PairTable>> built;
    const std::lock_guard<std::mutex> lock(mutex);
    auto& table = built[Squeezed(iconvName)];
    if (!table)
        table = BuildPairTable(cd, leads, name);
    return table;
}

}  // namespace

Dbf_CodePage::Dbf_CodePage(const std::string& name) : m_name(name) {
    const auto setEntry = [this](int b, uint32_t cp) {
        Entry& e = m_table[b];
        e.length = uint8_t(EncodeUtf8(cp, e.utf8));
    };
    const auto setUndefined = [&](int b) {
        // The control or Latin-1 character of the same value, so that no
        // byte is dropped.
        setEntry(b, uint32_t(b));
        m_undefined[b / 8] |= uint8_t(1u << (b % 8));
    };

    if (IsUtf8Name(name)) {
        m_kind = Kind::Utf8;
        for (int b = 0; b < 256; ++b) {
            if (b < 0x80)
                setEntry(b, uint32_t(b));
            else
                setUndefined(b);  // no byte above 0x7F is a character on its own
        }
        m_table[0].length = 0;
        return;
    }

    const std::string iconvName = IconvName(name);
    iconv_t cd = iconv_open("UTF-32LE", iconvName.c_str());
    if (cd == iconv_t(-1))
        throw std::invalid_argument("unknown code page: " + name);
    try {
        std::vector<uint8_t> leads;
        std::vector<uint32_t> cps;
        for (int b = 0; b < 256; ++b) {
            const uint8_t byte = uint8_t(b);
            const Outcome outcome = Convert(cd, &byte, 1, cps);
            if (outcome == Outcome::Incomplete) {
                // Plain ASCII must stay one byte per character: the fast
                // paths and every field parser rely on it.
                if (b < 0x80)
                    throw std::invalid_argument(
                        "code page " + name +
                        " does not keep ASCII bytes as characters, which is not supported");
                leads.push_back(byte);
                setUndefined(b);  // a lead byte without its trail byte
            } else if (outcome == Outcome::Undefined || cps.size() != 1 || cps[0] > 0xFFFF) {
                setUndefined(b);
            } else {
                setEntry(b, cps[0]);
            }
        }
        if (!leads.empty()) {
            m_kind = Kind::DoubleByte;
            m_pairs = SharedPairTable(cd, leads, iconvName, name);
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
    if (m_kind != Kind::SingleByte) {
        AppendMultiByte(bytes, n, out);
        return;
    }
    // Converted through a buffer on the stack, so that the string grows once
    // per chunk instead of once per run of text or per byte.
    constexpr size_t kChunk = 1024;
    char buffer[3 * kChunk];
    for (size_t i = 0; i < n;) {
        const size_t end = std::min(n, i + kChunk);
        char* o = buffer;
        while (i < end) {
            if (m_asciiIdentity) {
                i = CopyPlainAscii(bytes, i, end, o);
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

void Dbf_CodePage::AppendMultiByte(const uint8_t* bytes, size_t n, std::string& out) const {
    // As the single-byte loop, with sequences read whole: one that starts
    // in a chunk may end past it, so the buffer has room to spare. Text
    // takes at most three bytes per byte read.
    constexpr size_t kChunk = 1024;
    char buffer[3 * kChunk + 16];
    const PairTable* pairs = m_pairs.get();
    for (size_t i = 0; i < n;) {
        const size_t end = std::min(n, i + kChunk);
        char* o = buffer;
        while (i < end) {
            if (m_asciiIdentity) {
                i = CopyPlainAscii(bytes, i, end, o);
                if (i == end)
                    break;
            }
            const uint8_t b = bytes[i];
            if (b >= 0x80) {
                if (m_kind == Kind::Utf8) {
                    if (const size_t length = Utf8SequenceLength(bytes + i, n - i)) {
                        std::memcpy(o, bytes + i, length);
                        o += length;
                        i += length;
                        continue;
                    }
                } else if (pairs->rowOf[b] >= 0 && i + 1 < n) {
                    // An undefined pair keeps its lead byte alone and reads
                    // on from the trail byte, so that a stray lead byte costs
                    // no more than itself.
                    const PairTable::Pair& pair = pairs->pairs[256 * size_t(pairs->rowOf[b]) + bytes[i + 1]];
                    if (pair.length != 0) {
                        std::memcpy(o, pair.utf8, sizeof pair.utf8);
                        o += pair.length;
                        i += 2;
                        continue;
                    }
                }
            }
            const Entry& e = m_table[b];
            std::memcpy(o, e.utf8, sizeof e.utf8);
            o += e.length;
            ++i;
        }
        out.append(buffer, size_t(o - buffer));
    }
}

std::string Dbf_CodePage::ToText(std::string_view bytes) const {
    std::string out;
    AppendText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
    return out;
}

Dbf_Character Dbf_CodePage::DecodeCharacter(const uint8_t* bytes, size_t n) const {
    const uint8_t b = bytes[0];
    if (b >= 0x80 && m_kind == Kind::Utf8) {
        if (const size_t length = Utf8SequenceLength(bytes, n))
            return {DecodeUtf8(reinterpret_cast<const char*>(bytes)), uint8_t(length), true};
    } else if (b >= 0x80 && m_kind == Kind::DoubleByte && m_pairs->rowOf[b] >= 0 && n >= 2) {
        const PairTable::Pair& pair = m_pairs->pairs[256 * size_t(m_pairs->rowOf[b]) + bytes[1]];
        if (pair.length != 0)
            return {DecodeUtf8(pair.utf8), 2, true};
    }
    const bool undefined = (m_undefined[b / 8] >> (b % 8)) & 1;
    return {m_table[b].length == 0 ? 0 : DecodeUtf8(m_table[b].utf8), 1, !undefined};
}

}  // namespace dbf
