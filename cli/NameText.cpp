/*
 * Checks whether bytes are UTF-8 and escapes them for display. SequenceLength decodes one sequence
 * under strict rules, refusing overlong forms, surrogates and code points above U+10FFFF, and both
 * IsUtf8 and TerminalText step through text with it. AppendHex and PercentEscaped write the exact
 * bytes, and PutPath and PutPaths add them under a sibling "Escaped" key only when a path is not
 * UTF-8.
 */
#include "NameText.h"

#include <algorithm>
#include <cstdint>

namespace cli {
namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
size_t SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return uint8_t(text[k]); };
    const uint8_t lead = byte(i);
    if (lead < 0x80)
        return 1;
    size_t n;
    uint32_t min;
    // Leads C0 and C1 can only start overlong two-byte forms, and F5 and above would exceed
    // U+10FFFF, so all of them return 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        n = 2, min = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF)
        n = 3, min = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4)
        n = 4, min = 0x10000;
    else
        return 0;
    // A sequence cut off at the end of the text counts as invalid.
    if (i + n > text.size())
        return 0;
    // 0x7F >> n keeps the lead's payload bits: 0x1F for n=2, 0x0F for n=3, 0x07 for n=4. For E2 82
    // AC the code is 0x20AC, which is at least 0x800, so the length is 3.
    uint32_t code = lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // min rejects overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

void AppendHex(std::string& out, const char* prefix, uint8_t byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    out += prefix;
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

}  // namespace

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t n = SequenceLength(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = SequenceLength(text, i);
        const uint8_t lead = uint8_t(text[i]);
        // C1 controls are U+0080..U+009F: C2 80 .. C2 9F.
        const bool control = (n == 1 && (lead < 0x20 || lead == 0x7F)) ||
                             (n == 2 && lead == 0xC2 && uint8_t(text[i + 1]) < 0xA0);
        if (n == 0 || control) {
            // An invalid sequence escapes only its first byte and decoding starts again at the
            // next byte; a control character escapes all its bytes, so C2 85 becomes \xC2\x85.
            for (size_t k = 0; k < std::max<size_t>(n, 1); ++k)
                AppendHex(out, "\\x", uint8_t(text[i + k]));
            i += std::max<size_t>(n, 1);
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string PercentEscaped(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const uint8_t b = uint8_t(c);
        // Space is escaped as well, so an escaped name never holds blanks.
        if (b > 0x20 && b < 0x7F && b != '%')
            out += c;
        else
            AppendHex(out, "%", b);
    }
    return out;
}

void PutPath(nlohmann::ordered_json& json, const std::string& key, const std::string& path) {
    json[key] = path;
    if (!IsUtf8(path))
        json[key + "Escaped"] = PercentEscaped(path);
}

void PutPaths(nlohmann::ordered_json& json, const std::string& key, const std::vector<std::string>& paths) {
    json[key] = paths;
    if (std::all_of(paths.begin(), paths.end(), [](const std::string& p) { return IsUtf8(p); }))
        return;
    // The escaped array covers every path, not only the non-UTF-8 ones, so its indexes match those
    // of the plain list.
    nlohmann::ordered_json escaped = nlohmann::ordered_json::array();
    for (const std::string& p : paths)
        escaped.push_back(PercentEscaped(p));
    json[key + "Escaped"] = escaped;
}

}  // namespace cli
