/*
 * Converts text between UTF-8 and UTF-16, folds the case of Latin, Greek and Cyrillic letters, and
 * encodes plain name characters as General sort-order key bytes. ToUtf16 runs ForEachUnit, a
 * lenient decoder that replaces a malformed lead byte with U+FFFD and resumes at the next byte.
 * ToUtf8 re-encodes, joining surrogate pairs. EqualIgnoringCase compares position by position
 * through FoldCase, so texts of different lengths never match. AppendTextIndexKey encodes exactly
 * the characters IsPlainNameCharacter accepts and throws on any other.
 */
#include "JetText.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace output::mdb {
namespace {

constexpr size_t kMinCompressed = 3;
constexpr size_t kMaxCompressed = 1024;

// Calls emit(unit) for each UTF-16 code unit of the text; U+0000 is dropped.
template <typename Emit>
void ForEachUnit(std::string_view utf8, Emit emit) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            if (b != 0)
                emit(char16_t(b));
            ++i;
            continue;
        }
        // A lead byte from 0xC2 up rules out the overlong C0 and C1 forms.
        if (b >= 0xC2 && b < 0xE0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {  // the common two-byte case
            emit(char16_t((b & 0x1F) << 6 | (s[i + 1] & 0x3F)));
            i += 2;
            continue;
        }
        // Continuation bytes (80..BF), C0, C1 and F5..FF get 0 extra bytes and so become U+FFFD
        // below.
        const int extra = b >= 0xF0 && b < 0xF5   ? 3
                          : b >= 0xE0 && b < 0xF0 ? 2
                          : b >= 0xC2 && b < 0xE0 ? 1
                                                  : 0;
        uint32_t cp = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : b & 0x1F;
        // Every continuation byte must lie inside the input.
        bool valid = extra > 0 && i + size_t(extra) < n;
        for (int k = 1; valid && k <= extra; ++k) {
            if ((s[i + size_t(k)] & 0xC0) != 0x80)
                valid = false;
            else
                cp = cp << 6 | (s[i + size_t(k)] & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, directly encoded surrogates and code points
        // above U+10FFFF; e.g. E0 80 80 decodes to 0 and is rejected.
        if (valid && ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ||
                      (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))))
            valid = false;
        // Only the lead byte is skipped; each following continuation byte then yields its own
        // U+FFFD, so E0 80 80 gives three.
        if (!valid) {
            emit(char16_t(0xFFFD));
            ++i;
            continue;
        }
        i += size_t(extra) + 1;
        // E.g. U+1F600: 0xF600 after subtracting gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            emit(char16_t(0xD800 + (cp >> 10)));
            emit(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            emit(char16_t(cp));
        }
    }
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Each input byte yields at most one unit (four bytes give two), so the size is an upper
    // bound.
    out.reserve(utf8.size());
    ForEachUnit(utf8, [&](char16_t u) { out.push_back(u); });
    return out;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | cp >> 18);
            out += char(0x80 | (cp >> 12 & 0x3F));
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

char16_t FoldCase(char16_t c) {
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
    // C0..DE map to E0..FE, skipping D7, which has no small form.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))  // Latin-1 capitals
        return char16_t(c + 32);
    if (c >= 0x100 && c <= 0x17F) {  // Latin Extended-A: capital/small pairs
        // In these two runs capitals are odd and small letters even, e.g. 0x139 to 0x13A;
        // elsewhere in the block the capital is even, e.g. 0x100 to 0x101.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? char16_t(c + 1) : c;
        // The small form lies outside the block, at 0xFF.
        if (c == 0x178)
            return 0xFF;
        // These have no partner in the block and are returned unchanged.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        return (c & 1) ? c : char16_t(c + 1);
    }
    // 0x3A2 is skipped, as no capital is assigned there.
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)  // Greek capitals
        return char16_t(c + 32);
    // Accented capitals map one by one; 0x387, 0x38B and 0x38D are returned unchanged.
    if (c >= 0x386 && c <= 0x38F) {
        switch (c) {
            case 0x386:
                return 0x3AC;
            case 0x388:
                return 0x3AD;
            case 0x389:
                return 0x3AE;
            case 0x38A:
                return 0x3AF;
            case 0x38C:
                return 0x3CC;
            case 0x38E:
                return 0x3CD;
            case 0x38F:
                return 0x3CE;
            default:
                return c;
        }
    }
    if (c >= 0x410 && c <= 0x42F)  // Cyrillic capitals
        return char16_t(c + 32);
    // 0x400..0x40F map to 0x450..0x45F.
    if (c >= 0x400 && c <= 0x40F)
        return char16_t(c + 80);
    if (c >= 0x490 && c <= 0x4BF)  // Cyrillic extended pairs (Ґ, Ғ, ...)
        return (c & 1) ? c : char16_t(c + 1);
    return c;
}

bool EqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

bool IsPlainNameCharacter(char16_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_';
}

void AppendTextIndexKey(std::u16string_view text, ByteString& out) {
    // General (legacy) codes of the letters A..Z (case-insensitive).
    static const uint8_t kLetters[26] = {0x4A, 0x4C, 0x4D, 0x4F, 0x51, 0x53, 0x55, 0x57, 0x59,
                                         0x5B, 0x5C, 0x5E, 0x60, 0x62, 0x64, 0x66, 0x68, 0x69,
                                         0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x76, 0x78};
    for (char16_t c : text) {
        // Upper and lower case share the same code, which makes keys case-insensitive; digits run
        // 0x36 for '0' to 0x48 for '9'.
        if (c >= 'a' && c <= 'z')
            out.push_back(kLetters[c - 'a']);
        else if (c >= 'A' && c <= 'Z')
            out.push_back(kLetters[c - 'A']);
        else if (c >= '0' && c <= '9')
            out.push_back(uint8_t(0x36 + 2 * (c - '0')));
        else if (c == ' ')
            out.push_back(0x07);
        else if (c == '_') {
            out.push_back(0x2B);
            out.push_back(0x03);
        } else {
            // Bytes of earlier characters are already appended, so out holds a partial key when
            // this throws.
            throw std::logic_error("index key of a character outside letters, digits, space and underscore");
        }
    }
    out.push_back(0x01);  // end of text; plain characters have no extra bytes
    out.push_back(0x00);
}

}  // namespace output::mdb
