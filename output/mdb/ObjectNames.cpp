/*
 * Builds names for the output table and its columns from UTF-8 source names. Each name is
 * converted to UTF-16 and filtered character by character. It is then cut to kMaxNameLength by
 * Shorten and only afterwards stripped of trailing spaces, so a cut that lands just after a space
 * leaves no trailing blank. An empty result gets a fixed fallback. Column names are made unique
 * without regard to case against those already built, in field order.
 */
#include "ObjectNames.h"

#include "JetText.h"

namespace output::mdb {
namespace {

const char16_t* const kSystemTables[] = {u"MSysObjects", u"MSysACEs", u"MSysQueries", u"MSysRelationships"};

void TrimTrailingSpaces(std::u16string& name) {
    while (!name.empty() && name.back() == u' ')
        name.pop_back();
}

bool IsForbiddenInColumnName(char16_t c) {
    return c < 0x20 || c == 0x7F || c == u'.' || c == u'!' || c == u'[' || c == u']' || c == u'`';
}

bool TakenIgnoringCase(const std::vector<std::u16string>& names, const std::u16string& name) {
    for (const std::u16string& other : names)
        if (EqualIgnoringCase(other, name))
            return true;
    return false;
}

// Cuts to at most 64 characters without splitting a surrogate pair.
void Shorten(std::u16string& name, size_t length) {
    if (name.size() <= length)
        return;
    name.resize(length);
    if (!name.empty() && name.back() >= 0xD800 && name.back() < 0xDC00)
        name.pop_back();
}

}  // namespace

std::u16string TableNameFromStem(const std::string& stemUtf8) {
    std::u16string name;
    for (char16_t c : ToUtf16(stemUtf8)) {
        if (!IsPlainNameCharacter(c))
            continue;
        // Leading spaces and digits are skipped only until the first character is kept; spaces and
        // digits after it stay.
        if (name.empty() && (c == u' ' || (c >= u'0' && c <= u'9')))
            continue;
        name.push_back(c);
    }
    Shorten(name, kMaxNameLength);
    TrimTrailingSpaces(name);
    if (name.empty())
        name = u"Recovered";
    // The comparison ignores case, so a stem of "msysobjects" also becomes "msysobjects_1".
    for (const char16_t* system : kSystemTables)
        if (EqualIgnoringCase(name, system)) {
            name += u"_1";
            break;
        }
    return name;
}

std::vector<std::u16string> ColumnNamesFromFields(const std::vector<std::string>& fieldNamesUtf8) {
    std::vector<std::u16string> names;
    for (size_t i = 0; i < fieldNamesUtf8.size(); ++i) {
        std::u16string name;
        for (char16_t c : ToUtf16(fieldNamesUtf8[i]))
            if (!IsForbiddenInColumnName(c) && !(name.empty() && c == u' '))
                name.push_back(c);
        Shorten(name, kMaxNameLength);
        TrimTrailingSpaces(name);
        if (name.empty())
            name = ToUtf16("Field" + std::to_string(i + 1));
        if (TakenIgnoringCase(names, name)) {
            for (int n = 2;; ++n) {
                const std::u16string suffix = ToUtf16("_" + std::to_string(n));
                std::u16string candidate = name;
                // The base is shortened to leave room for the suffix: a 64-character name that
                // clashes keeps at most 62 characters before "_2", so the result stays within the
                // limit.
                Shorten(candidate, kMaxNameLength - suffix.size());
                candidate += suffix;
                if (!TakenIgnoringCase(names, candidate)) {
                    name = candidate;
                    break;
                }
            }
        }
        names.push_back(name);
    }
    return names;
}

}  // namespace output::mdb
