#include "MemoText.h"

#include <algorithm>

namespace output::mdb {
namespace {

constexpr uint8_t kModeSwitch = 0x00;

bool IsNarrow(char16_t u) {
    return u <= 0xFF;
}

bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u < 0xDC00;
}

// The units of a character starting at i: two for a surrogate pair.
size_t CharacterUnits(std::u16string_view units, size_t i) {
    return IsHighSurrogate(units[i]) && i + 1 < units.size() ? 2 : 1;
}

// How many of the units plain UTF-16 keeps within maxBytes, whole characters only.
size_t PlainUnitsWithin(std::u16string_view units, size_t maxBytes) {
    if (2 * units.size() <= maxBytes)
        return units.size();
    size_t n = maxBytes / 2;
    if (n > 0 && IsHighSurrogate(units[n - 1]))
        --n;
    return n;
}

void AppendPlain(std::u16string_view units, ByteString& out) {
    for (char16_t u : units)
        Append16(out, uint16_t(u));
}

// Appends the compressed form of as many whole characters as fit into
// maxBytes; returns how many units it holds.
size_t AppendCompressed(std::u16string_view units, size_t maxBytes, ByteString& out) {
    const size_t start = out.size();
    const auto used = [&] { return out.size() - start; };
    out.push_back(0xFF);
    out.push_back(0xFE);
    bool twoByteMode = false;
    const size_t n = units.size();
    size_t i = 0;
    while (i < n) {
        const bool narrowRun = IsNarrow(units[i]);
        size_t end = i;
        while (end < n && IsNarrow(units[end]) == narrowRun)
            ++end;
        // One-byte characters after two-byte ones are switched to where that
        // saves room: at the end (the value switches back anyway), or for
        // three of them or more (two switches cost two bytes).
        const bool oneByte = narrowRun && (!twoByteMode || end == n || end - i >= 3);
        const size_t switchBytes = oneByte == twoByteMode ? 1 : 0;
        // A value in two-byte mode keeps a byte for the switch back at its end.
        const size_t closingBytes = oneByte ? 0 : 1;
        if (used() + switchBytes + (oneByte ? 1 : 2) + closingBytes > maxBytes)
            break;
        if (switchBytes) {
            out.push_back(kModeSwitch);
            twoByteMode = !oneByte;
        }
        bool full = false;
        while (i < end) {
            const size_t k = CharacterUnits(units, i);
            const size_t bytes = oneByte ? 1 : 2 * k;
            if (used() + bytes + closingBytes > maxBytes) {
                full = true;
                break;
            }
            for (size_t u = i; u < i + k; ++u) {
                if (oneByte) {
                    out.push_back(uint8_t(units[u]));
                } else {
                    Append16(out, uint16_t(units[u]));
                }
            }
            i += k;
        }
        if (full)
            break;
    }
    if (twoByteMode)
        out.push_back(kModeSwitch);
    return i;
}

}  // namespace

bool AppendMemoText(std::u16string_view units, bool compressionAllowed, size_t maxBytes, ByteString& out) {
    const size_t plainUnits = PlainUnitsWithin(units, maxBytes);
    // A zero low byte would read as a mode switch, so such text stays plain.
    const bool compressible =
        compressionAllowed && !units.empty() &&
        std::none_of(units.begin(), units.end(), [](char16_t u) { return (u & 0xFF) == 0; });
    if (compressible) {
        const size_t start = out.size();
        const size_t compressedUnits = AppendCompressed(units, maxBytes, out);
        const size_t compressedBytes = out.size() - start;
        // The compressed form is kept when it holds more of the text, or as
        // much in fewer bytes.
        if (compressedUnits > plainUnits ||
            (compressedUnits == plainUnits && compressedBytes < 2 * plainUnits))
            return compressedUnits < units.size();
        out.resize(start);
    }
    AppendPlain(units.substr(0, plainUnits), out);
    return plainUnits < units.size();
}

}  // namespace output::mdb
