/*
 * Turns the bytes of one source code page into Jet 4 text values and measures them. The
 * constructor maps every byte to the single UTF-16 unit it decodes to and records which shortcuts
 * the page allows. Append and StoredSize write and measure Text values: a multi-byte page's
 * non-ASCII text goes through its UTF-8 decoding, and other text goes byte by byte through the
 * table. DirectSize and MemoDirectSize give a size that the caller must pass unchanged to
 * PutDirect, which fills a buffer of exactly that size. Memo text that cannot be written directly
 * goes to AppendMemoText.
 */
#include "CodePageText.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "JetText.h"
#include "MemoText.h"

namespace output::mdb {
namespace {

// Compressed values hold 3 to 1024 units; both bounds are inclusive.
constexpr size_t kMinCompressed = 3;
constexpr size_t kMaxCompressed = 1024;

// Chooses the FF FE form only when the column allows it, every unit fits in one byte and the
// length is in range: 2 or 1025 units stay two bytes per unit.
bool Compresses(size_t units, bool narrow, bool allowed) {
    return allowed && narrow && units >= kMinCompressed && units <= kMaxCompressed;
}

// True when every byte is in 01..7F; eight bytes at a time.
bool IsPlainAscii(const uint8_t* p, size_t n) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (((w - kOnes) | w) & kHighs)  // a zero byte borrows into its high bit
            return false;
    }
    for (; n > 0; ++p, --n)
        if (*p >= 0x80 || *p == 0)
            return false;
    return true;
}

}  // namespace

// Decodes each of the 256 bytes once. A byte that gives no unit or more than one unit maps to 0,
// which is also what marks a byte that is left out of the text.
CodePageText::CodePageText(const dbf::Dbf_CodePage& codePage)
    : m_codePage(codePage), m_multiByte(codePage.IsMultiByte()) {
    std::string utf8;
    for (int b = 0; b < 256; ++b) {
        utf8.clear();
        codePage.AppendByte(uint8_t(b), utf8);
        const std::u16string units = ToUtf16(utf8);
        m_units[b] = units.size() == 1 ? units[0] : 0;
        // Clears the ASCII shortcut when any byte in 01..7F decodes to anything but itself. The
        // SSE and word paths depend on that.
        if (b > 0 && b < 0x80 && m_units[b] != b)
            m_asciiIdentity = false;
        if (m_units[b] > 0xFF)
            m_hasWideUnits = true;
        // The loop keeps going, so if several bytes decode to a blank, the highest one is kept.
        if (m_units[b] == u' ')
            m_blank = b;
        if (b > 0 && m_units[b] == 0)
            m_dropsBytes = true;
    }
}

bool CodePageText::IsOwnUtf8(std::string_view bytes) const {
    // Zero bytes fail IsPlainAscii, so text holding one is never taken as its own UTF-8.
    return m_asciiIdentity && IsPlainAscii(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A blank byte is never part of a multi-byte character (trail bytes are 0x40
// and above), so trimming works on the bytes for every page.
std::string_view CodePageText::TrimTrailingBlanks(std::string_view bytes) const {
    size_t n = bytes.size();
    // With no blank byte, m_blank is -1, which no byte value 0..255 equals, so nothing is trimmed.
    while (n > 0 && int(uint8_t(bytes[n - 1])) == m_blank)
        --n;
    return bytes.substr(0, n);
}

std::u16string CodePageText::MultiByteUnits(std::string_view bytes) const {
    std::string utf8;
    // Zero bytes are skipped while decoding, so they yield no units.
    m_codePage.AppendTextSkippingZeros(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), utf8);
    return ToUtf16(utf8);
}

void CodePageText::Append(std::string_view bytes, bool compressionAllowed, ByteString& out) const {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    const size_t start = out.size();
    // A multi-byte page can decode pure ASCII byte by byte through the table. Only text with a
    // byte of 0x80 or above, or a zero, goes through UTF-8.
    if (m_multiByte && !IsPlainAscii(p, n)) {
        const std::u16string units = MultiByteUnits(bytes);
        // Narrow text is stored compressed as each unit's low byte.
        const bool narrow = std::all_of(units.begin(), units.end(), [](char16_t u) { return u <= 0xFF; });
        if (Compresses(units.size(), narrow, compressionAllowed)) {
            out.push_back(0xFF);
            out.push_back(0xFE);
            for (char16_t u : units)
                out.push_back(uint8_t(u));
        } else {
            AppendUtf16(units, out);
        }
        return;
    }
    // Text with no zero bytes and exactly one unit per byte is written at its final size in a
    // single pass.
    if (const size_t size = DirectSize(bytes, compressionAllowed); size != kNotDirect) {
        out.resize(start + size);
        PutDirect(bytes, size, out.data() + start);
        return;
    }
    // Written as UTF-16, then narrowed in place when stored compressed.
    out.resize(start + 2 * n);
    uint8_t* at = out.data() + start;
    size_t units = 0;
    char16_t high = 0;  // the high bytes of every unit together
    const auto put = [&](uint8_t byte) {
        const char16_t u = m_units[byte];
        at[2 * units] = uint8_t(u);
        at[2 * units + 1] = uint8_t(u >> 8);
        // A zero unit still writes two bytes, but units does not advance, so the next unit lands
        // on top of it and the final resize cuts off a trailing one.
        units += u != 0;  // a zero byte is written over by the next unit
        high |= u >> 8;
    };
    size_t i = 0;
#if defined(__SSE2__)
    // Widening a byte with a zero high byte gives its unit only when bytes 01..7F map to
    // themselves.
    if (m_asciiIdentity) {
        // Sixteen bytes at a time: widened as plain ASCII, then the few
        // bytes above 0x7F put right. A run with a zero byte goes byte by byte.
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) == 0) {
                // After zeros are skipped, to lags behind 2 * i. The 32 bytes stored stay inside
                // the 2n buffer because units <= i and i + 16 <= n.
                uint8_t* to = at + 2 * units;
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_unpackhi_epi8(v, zero));
                // The movemask bits mark the bytes of 0x80 and above. Each set bit is cleared in
                // turn, and that byte is rewritten from the table.
                for (unsigned others = unsigned(_mm_movemask_epi8(v)); others != 0; others &= others - 1) {
                    const unsigned k = unsigned(__builtin_ctz(others));
                    const char16_t u = m_units[p[i + k]];
                    to[2 * k] = uint8_t(u);
                    to[2 * k + 1] = uint8_t(u >> 8);
                    high |= u >> 8;
                }
                units += 16;
                continue;
            }
            // A block holding a zero byte goes through put, so the zero is dropped and the
            // following units move down.
            for (size_t k = i; k < i + 16; ++k)
                put(p[k]);
        }
    }
#endif
    for (; i < n; ++i)
        put(p[i]);
    // For example, three units u0 u1 u2 at bytes 0, 2 and 4 become FF FE u0 u1 u2, five bytes in
    // all. Bytes 0 and 2 are saved first because the FF FE header overwrites them.
    if (Compresses(units, high == 0, compressionAllowed)) {
        const uint8_t first = at[0], second = at[2];
        for (size_t k = 2; k < units; ++k)  // 2 + k <= 2 * k: never overwrites a unit not yet moved
            at[2 + k] = at[2 * k];
        at[0] = 0xFF;
        at[1] = 0xFE;
        at[2] = first;
        at[3] = second;
        out.resize(start + 2 + units);
    } else {
        out.resize(start + 2 * units);
    }
}

size_t CodePageText::StoredSize(std::string_view bytes, bool compressionAllowed) const {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    if (m_multiByte && !IsPlainAscii(p, n)) {
        const std::u16string units = MultiByteUnits(bytes);
        const bool narrow = std::all_of(units.begin(), units.end(), [](char16_t u) { return u <= 0xFF; });
        return Compresses(units.size(), narrow, compressionAllowed) ? 2 + units.size() : 2 * units.size();
    }
    // Text seldom holds zero bytes: look for the first before counting.
    size_t units = n;
    // Only zero bytes are dropped when counting. When the text has none, the count is simply n.
    if (const void* zero = std::memchr(p, 0, n)) {
        const size_t from = size_t(static_cast<const uint8_t*>(zero) - p);
        units = from + size_t(std::count_if(p + from, p + n, [](uint8_t b) { return b != 0; }));
    }
    // The length test comes first, so text too short or too long is never scanned for narrowness.
    if (!compressionAllowed || units < kMinCompressed || units > kMaxCompressed)
        return 2 * units;
    return IsNarrow(p, n) ? 2 + units : 2 * units;
}

size_t CodePageText::DirectSize(std::string_view bytes, bool compressionAllowed) const {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    // Returns kNotDirect when some non-zero byte has no unit, when multi-byte text is not plain
    // ASCII, or when any byte is zero. In each of these cases the unit count differs from n.
    if (m_dropsBytes || (m_multiByte && !IsPlainAscii(p, n)) || std::memchr(p, 0, n))
        return kNotDirect;
    // With n = 5 narrow bytes and compression allowed, the size is 7. With n = 2, it is 4, two
    // bytes per unit.
    return Compresses(n, compressionAllowed && n >= kMinCompressed && n <= kMaxCompressed && IsNarrow(p, n),
                      compressionAllowed)
               ? 2 + n
               : 2 * n;
}

void CodePageText::PutDirect(std::string_view bytes, size_t size, uint8_t* out) const {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    // Two bytes per unit, or FF FE and one: the two differ for n >= 3, and
    // shorter text is never compressed.
    if (size == 2 * n) {
        // This is the uncompressed form: one little-endian u16 per byte.
        PutUnits(p, n, false, out);
    } else {
        out[0] = 0xFF;
        out[1] = 0xFE;
        PutUnits(p, n, true, out + 2);
    }
}

void CodePageText::PutUnits(const uint8_t* p, size_t n, bool compressed, uint8_t* out) const {
    size_t i = 0;
    // The ASCII paths copy or widen bytes as they are and then fix only the bytes of 0x80 and
    // above.
    if (m_asciiIdentity) {
        if (compressed) {
            // ASCII as it is, the few other bytes put right.
            std::memcpy(out, p, n);
            // An 8-byte word with no high bit set is already correct after the memcpy.
            for (; i + 8 <= n; i += 8) {
                uint64_t w;
                std::memcpy(&w, p + i, 8);
                if ((w & 0x8080808080808080ull) == 0)
                    continue;
                for (size_t k = i; k < i + 8; ++k)
                    out[k] = uint8_t(m_units[p[k]]);
            }
            for (; i < n; ++i)
                out[i] = uint8_t(m_units[p[i]]);
            return;
        }
#if defined(__SSE2__)
        // Interleaving each byte with a zero byte gives little-endian u16 units for 16 bytes at a
        // time.
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            uint8_t* to = out + 2 * i;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), _mm_unpackhi_epi8(v, zero));
            for (unsigned others = unsigned(_mm_movemask_epi8(v)); others != 0; others &= others - 1) {
                const unsigned k = unsigned(__builtin_ctz(others));
                Put16(to + 2 * k, uint16_t(m_units[p[i + k]]));
            }
        }
#endif
    }
    // This finishes the bytes left over after the SSE blocks, or all of them when the page does
    // not keep ASCII.
    if (compressed) {
        for (; i < n; ++i)
            out[i] = uint8_t(m_units[p[i]]);
    } else {
        for (; i < n; ++i)
            Put16(out + 2 * i, uint16_t(m_units[p[i]]));
    }
}

std::u16string CodePageText::Units(std::string_view bytes) const {
    if (m_multiByte)
        return MultiByteUnits(bytes);
    // Bytes that map to 0 are left out, whether they are zero bytes or bytes the page cannot
    // decode.
    std::u16string units;
    units.reserve(bytes.size());
    for (char b : bytes)
        if (const char16_t u = m_units[uint8_t(b)]; u != 0)
            units.push_back(u);
    return units;
}

size_t CodePageText::MemoDirectSize(std::string_view bytes, bool compressionAllowed) const {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    if (m_dropsBytes || (m_multiByte && !IsPlainAscii(p, n)) || std::memchr(p, 0, n))
        return kNotDirect;
    // Uncompressed memo text is two bytes per byte whatever its characters. Compressed memo text
    // has no 1024-character limit, unlike Text.
    if (!compressionAllowed)
        return 2 * n;
    // Text with characters above U+00FF is compressed in runs, which only
    // the general path writes.
    if (!IsNarrow(p, n))
        return kNotDirect;
    // FF FE and a byte per character, shorter than two bytes per character
    // from three characters on (what AppendMemo chooses too).
    return n >= 3 ? 2 + n : 2 * n;
}

bool CodePageText::AppendMemo(std::string_view bytes, bool compressionAllowed, size_t maxBytes,
                              ByteString& out) const {
    // The direct form is used only if it fits in maxBytes. In that case nothing is cut, so the
    // method returns false.
    if (const size_t size = MemoDirectSize(bytes, compressionAllowed);
        size != kNotDirect && size <= maxBytes) {
        const size_t start = out.size();
        out.resize(start + size);
        PutDirect(bytes, size, out.data() + start);
        return false;
    }
    // AppendMemoText decides the compression itself and whether to cut the text to maxBytes.
    return AppendMemoText(Units(bytes), compressionAllowed, maxBytes, out);
}

size_t CodePageText::MemoStoredSize(std::string_view bytes, bool compressionAllowed, size_t maxBytes) const {
    if (const size_t size = MemoDirectSize(bytes, compressionAllowed); size != kNotDirect && size <= maxBytes)
        return size;
    // Writing the value into a scratch buffer is how its size is measured, so measuring costs as
    // much as writing.
    ByteString stored;
    AppendMemoText(Units(bytes), compressionAllowed, maxBytes, stored);
    return stored.size();
}

bool CodePageText::IsNarrow(const uint8_t* p, size_t n) const {
    // A page with no unit above U+00FF has only narrow text, so no scan is needed.
    if (!m_hasWideUnits)
        return true;
    size_t i = 0;
    // Bytes 01..7F are their own units, so an 8-byte word without a high bit cannot hold a wide
    // unit.
    if (m_asciiIdentity) {
        // Plain ASCII eight bytes at a time.
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if ((w & 0x8080808080808080ull) == 0)
                continue;
            for (size_t k = i; k < i + 8; ++k)
                if (m_units[p[k]] > 0xFF)
                    return false;
        }
    }
    for (; i < n; ++i)
        if (m_units[p[i]] > 0xFF)
            return false;
    return true;
}

}  // namespace output::mdb
