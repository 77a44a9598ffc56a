#include "Dbf_CodePageChoice.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <stdexcept>

#include "Dbf_CodePage.h"

#ifdef DBF_HAVE_UCHARDET
#include <uchardet.h>
#endif

namespace dbf {

const char* Describe(CodePageSource source) {
    switch (source) {
        case CodePageSource::User:
            return "chosen by the user";
        case CodePageSource::LanguageDriver:
            return "declared by the table's language driver byte";
        case CodePageSource::DriverName:
            return "declared by the table's language driver name";
        case CodePageSource::CpgFile:
            return "named by the .cpg file beside the table";
        case CodePageSource::Guess:
            return "guessed from the table's text";
        case CodePageSource::Default:
            return "the default";
    }
    return "unknown";
}

std::optional<std::string> CodePageForLanguageDriver(uint8_t id) {
    // Where the published tables disagree this follows dbfread and GDAL:
    // 0x65 is cp866 and 0x66 cp865 (LibreOffice swaps the two). 0x57 (ANSI)
    // is the writing machine's system page, whichever that was: shapefile
    // writers set it by default, for Cyrillic and UTF-8 text too.
    // 0x68 (Kamenický, 895) and 0x69 (Mazovia, 620) have no iconv converter
    // on Debian and so declare nothing here.
    switch (id) {
        case 0x01:
        case 0x09:
        case 0x0B:
        case 0x0D:
        case 0x0F:
        case 0x11:
        case 0x15:
        case 0x18:
        case 0x19:
        case 0x1B:
            return "cp437";
        case 0x02:
        case 0x0A:
        case 0x0E:
        case 0x10:
        case 0x12:
        case 0x14:
        case 0x16:
        case 0x1A:
        case 0x1D:
        case 0x25:
        case 0x37:
            return "cp850";
        case 0x03:
        case 0x58:
        case 0x59:
            return "cp1252";
        case 0x04:
            return "MACINTOSH";
        case 0x08:
        case 0x17:
        case 0x66:
            return "cp865";
        case 0x13:
        case 0x7B:
            return "cp932";
        case 0x1C:
        case 0x6C:
            return "cp863";
        case 0x1F:
        case 0x22:
        case 0x23:
        case 0x40:
        case 0x64:
        case 0x87:
            return "cp852";
        case 0x24:
            return "cp860";
        case 0x26:
        case 0x65:
            return "cp866";
        case 0x4D:
        case 0x7A:
            return "cp936";
        case 0x4E:
        case 0x79:
            return "cp949";
        case 0x4F:
        case 0x78:
            return "cp950";
        case 0x50:
        case 0x7C:
            return "cp874";
        case 0x67:
            return "cp861";
        case 0x6A:
        case 0x86:
            return "cp737";
        case 0x6B:
        case 0x88:
            return "cp857";
        case 0x7D:
            return "cp1255";
        case 0x7E:
            return "cp1256";
        case 0x96:
            return "cp10007";
        case 0x97:
            return "MAC-CENTRALEUROPE";
        case 0xC8:
            return "cp1250";
        case 0xC9:
            return "cp1251";
        case 0xCA:
            return "cp1254";
        case 0xCB:
            return "cp1253";
        case 0xCC:
            return "cp1257";
        case 0xF0:  // not dBASE's: a convention of some Python writers
            return "UTF-8";
        default:  // 0x98 (Greek Macintosh) has no converter on Debian either
            return std::nullopt;
    }
}

bool NamesOnlyTheWritersPage(uint8_t id) {
    return id == 0x57;
}

namespace {

std::string Trimmed(std::string_view text) {
    size_t begin = 0, end = text.size();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\0' || c == '\r' || c == '\n'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool Buildable(const std::string& name) {
    try {
        Dbf_CodePage page(name);
        return true;
    } catch (const std::invalid_argument&) {
        return false;
    }
}

}  // namespace

namespace {

// One spelling per code page: "cp" and its number where it has one.
std::string CanonicalName(std::string_view name) {
    std::string lower;
    for (char c : name)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("windows-", 0) == 0)
        lower = "cp" + lower.substr(8);
    if (!lower.empty() &&
        std::all_of(lower.begin(), lower.end(), [](char c) { return c >= '0' && c <= '9'; }))
        lower = "cp" + lower;
    static const std::pair<const char*, const char*> kAliases[] = {
        {"gbk", "cp936"},  {"big5", "cp950"}, {"shift_jis", "cp932"},
        {"sjis", "cp932"}, {"utf8", "utf-8"}, {"cp65001", "utf-8"}};
    for (const auto& [alias, canonical] : kAliases)
        if (lower == alias)
            return canonical;
    return lower;
}

}  // namespace

std::optional<uint8_t> LanguageDriverFor(std::string_view codePage) {
    const std::string wanted = CanonicalName(codePage);
    for (int id = 1; id < 256; ++id)
        if (const auto page = CodePageForLanguageDriver(uint8_t(id)); page && CanonicalName(*page) == wanted)
            return uint8_t(id);
    return std::nullopt;
}

std::optional<std::string> CodePageForDriverName(std::string_view name) {
    // "DB" + "WIN" or an OEM page number + a country + a revision digit.
    std::string s = Trimmed(name);
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (s.size() < 5 || s.compare(0, 2, "DB") != 0)
        return std::nullopt;
    // Only the US and Western European ANSI drivers are known to occur.
    if (s.compare(2, 3, "WIN") == 0)
        return "cp1252";
    size_t end = 2;
    while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end])))
        ++end;
    if (end - 2 != 3)
        return std::nullopt;
    const std::string page = "cp" + s.substr(2, 3);
    if (!Buildable(page))
        return std::nullopt;
    return page;
}

std::optional<std::string> CodePageForCpg(std::string_view text) {
    // The first line, as shapelib reads it.
    const size_t lineEnd = text.find_first_of("\r\n");
    std::string s = Trimmed(text.substr(0, lineEnd));
    if (s.empty())
        return std::nullopt;
    std::string upper = s;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    std::optional<std::string> name;
    if (upper.compare(0, 5, "8859-") == 0 && AllDigits(s.substr(5))) {
        name = "ISO-8859-" + s.substr(5);
    } else if (upper.compare(0, 4, "8859") == 0 && AllDigits(s.substr(4))) {
        name = "ISO-8859-" + s.substr(4);
    } else if (AllDigits(s)) {
        const long number = s.size() <= 5 ? std::stol(s) : 0;
        if ((number >= 437 && number <= 950) || (number >= 1250 && number <= 1258))
            name = "cp" + std::to_string(number);
        else if (number == 65001)
            name = "UTF-8";
    } else if (upper == "UTF-8" || upper == "UTF8") {
        name = "UTF-8";
    } else if (upper.compare(0, 5, "ANSI ") == 0 && AllDigits(Trimmed(s.substr(5)))) {
        name = "cp" + Trimmed(s.substr(5));
    } else {
        name = s;  // an encoding's own name, such as "Big5" or "KOI8-R"
    }
    if (!name || !Buildable(*name))
        return std::nullopt;
    return name;
}

std::string FindCpgFile(const std::string& tablePath, const Dbf_FileSystem& files) {
    for (const std::string& place : TablePlaces(tablePath, files))
        if (std::string found = FindFileBeside(place, files, ".cpg"); !found.empty())
            return found;
    return std::string();
}

std::optional<std::string> ReadCpgFile(const std::string& tablePath, const Dbf_FileSystem& files) {
    const std::string path = FindCpgFile(tablePath, files);
    if (path.empty())
        return std::nullopt;
    std::string error;
    const std::shared_ptr<Dbf_ByteSource> source = files.Open(path, error);
    if (!source)
        return std::nullopt;
    // A code page's name is short: anything longer is not a .cpg file.
    char text[256];
    const size_t n = source->ReadAt(0, text, size_t(std::min<int64_t>(source->Length(), sizeof text)));
    return CodePageForCpg(std::string_view(text, n));
}

// ---------------------------------------------------------------------------
// The guess.

namespace {

enum class Script : uint8_t {
    None,
    Latin,
    Greek,
    Cyrillic,
    Thai,
    ThaiMark,
    Han,
    Kana,
    HalfKana,
    Hangul,
    OtherLetter
};

Script ScriptOf(uint32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return Script::Latin;
    if (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7)
        return Script::Latin;
    if ((c >= 0x386 && c <= 0x3CE && c != 0x387) || (c >= 0x3D0 && c <= 0x3FF))
        return Script::Greek;
    if (c >= 0x400 && c <= 0x4FF)
        return Script::Cyrillic;
    if ((c >= 0xE01 && c <= 0xE30) || c == 0xE32 || c == 0xE33 || (c >= 0xE40 && c <= 0xE46))
        return Script::Thai;
    if (c == 0xE31 || (c >= 0xE34 && c <= 0xE3A) || (c >= 0xE47 && c <= 0xE4E))
        return Script::ThaiMark;
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF))
        return Script::Han;
    if (c >= 0x3041 && c <= 0x30FF)
        return Script::Kana;
    if (c >= 0xFF66 && c <= 0xFF9F)
        return Script::HalfKana;
    if ((c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x3131 && c <= 0x318E))
        return Script::Hangul;
    if ((c >= 0x5D0 && c <= 0x5EA) || (c >= 0x620 && c <= 0x64A) || c == 0xAA || c == 0xBA || c == 0xB5)
        return Script::OtherLetter;
    return Script::None;
}

bool IsLetter(Script s) {
    return s != Script::None;
}

// Scripts that share words: Thai with its marks, kana with Han.
int ScriptGroup(Script s) {
    switch (s) {
        case Script::ThaiMark:
            return int(Script::Thai);
        case Script::Kana:
        case Script::HalfKana:
            return int(Script::Han);
        default:
            return int(s);
    }
}

uint32_t Lower(uint32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB) ||
        (c >= 0x410 && c <= 0x42F))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c == 0x386)
        return 0x3AC;
    if (c >= 0x388 && c <= 0x38A)
        return c + 0x25;
    if (c == 0x38C)
        return 0x3CC;
    if (c == 0x38E || c == 0x38F)
        return c + 0x3F;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x100 && c <= 0x17F && c != 0x138 && c != 0x149 && c != 0x17F) {
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if ((c % 2 == 1) == oddUpper)
            return c + 1;
    }
    if (c >= 0x460 && c <= 0x4FF && c % 2 == 0)
        return c + 1;
    return c;
}

bool IsUpper(uint32_t c) {
    return Lower(c) != c;
}
bool IsLower(uint32_t c) {
    return IsLetter(ScriptOf(c)) && Lower(c) == c && c != 0xDF;
}

// Symbols that ordinary text uses between words.
bool IsTextSymbol(uint32_t c) {
    static const std::set<uint32_t> symbols = {
        0xA0,   0xA1,   0xA2,   0xA3,   0xA5,   0xA7,   0xA9,   0xAB,   0xAE,   0xB0,   0xB1,   0xB2,
        0xB3,   0xB7,   0xB9,   0xBB,   0xBC,   0xBD,   0xBE,   0xBF,   0xD7,   0x2013, 0x2014, 0x2018,
        0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2022, 0x2026, 0x20AC, 0x2116, 0x00B4, 0x00A8, 0x2122};
    return symbols.count(c) != 0;
}

// Signs that may stand inside a word.
bool JoinsWords(uint32_t c) {
    return c == 0x2019 || c == 0xB7 || c == 0x2BC || c == 0xB4;
}

struct Language {
    Script script;
    const char* letters;  // lowercase, beyond ASCII
};

const Language kLanguages[] = {
    {Script::Latin, "àâæçéèêëîïôœùûüÿ"},                      // French
    {Script::Latin, "äöüßé"},                                 // German
    {Script::Latin, "áéíñóúü"},                               // Spanish
    {Script::Latin, "áâãàçéêíóôõúü"},                         // Portuguese
    {Script::Latin, "àèéìíîòóùú"},                            // Italian
    {Script::Latin, "àçèéíïòóúü"},                            // Catalan
    {Script::Latin, "áéëïóöüèêà"},                            // Dutch
    {Script::Latin, "æøåéó"},                                 // Danish, Norwegian
    {Script::Latin, "åäöéšž"},                                // Swedish, Finnish
    {Script::Latin, "áðéíóúýþæö"},                            // Icelandic
    {Script::Latin, "áčďéěíňóřšťúůýž"},                       // Czech
    {Script::Latin, "áäčďéíĺľňóôŕšťúýž"},                     // Slovak
    {Script::Latin, "ąćęłńóśźż"},                             // Polish
    {Script::Latin, "áéíóöőúüű"},                             // Hungarian
    {Script::Latin, "ăâîșşțţ"},                               // Romanian
    {Script::Latin, "čćđšž"},                                 // Croatian, Slovene
    {Script::Latin, "çğıöşüâî"},                              // Turkish
    {Script::Latin, "äõöüšž"},                                // Estonian
    {Script::Latin, "āčēģīķļņšūž"},                           // Latvian
    {Script::Latin, "ąčęėįšųūž"},                             // Lithuanian
    {Script::Cyrillic, "абвгдежзийклмнопрстуфхцчшщъыьэюяё"},  // Russian
    {Script::Cyrillic, "абвгґдеєжзиіїйклмнопрстуфхцчшщьюя"},  // Ukrainian
    {Script::Cyrillic, "абвгдеёжзійклмнопрстуўфхцчшыьэюя"},   // Belarusian
    {Script::Cyrillic, "абвгдежзийклмнопрстуфхцчшщъьюя"},     // Bulgarian
    {Script::Cyrillic, "абвгдђежзијклљмнњопрстћуфхцчџш"},     // Serbian
    {Script::Cyrillic, "абвгдѓежзѕијклљмнњопрстќуфхцчџш"},    // Macedonian
    {Script::Greek, "αβγδεζηθικλμνξοπρστυφχψωάέήίόύώϊϋς"},    // Greek
};

std::set<uint32_t> LetterSet(const char* utf8) {
    std::set<uint32_t> letters;
    const Dbf_CodePage page("UTF-8");
    const auto* p = reinterpret_cast<const uint8_t*>(utf8);
    for (size_t n = std::strlen(utf8); n > 0;) {
        const Dbf_Character c = page.DecodeCharacter(p, n);
        letters.insert(c.codePoint);
        p += c.size;
        n -= c.size;
    }
    return letters;
}

// The candidates, in the order that settles a tie.
struct Candidate {
    const char* name;
    enum class Family { SingleByte, Gbk, Big5, ShiftJis } family;
};
const Candidate kCandidates[] = {
    {"cp1252", Candidate::Family::SingleByte}, {"cp850", Candidate::Family::SingleByte},
    {"cp437", Candidate::Family::SingleByte},  {"cp866", Candidate::Family::SingleByte},
    {"cp1251", Candidate::Family::SingleByte}, {"cp1250", Candidate::Family::SingleByte},
    {"cp852", Candidate::Family::SingleByte},  {"cp1253", Candidate::Family::SingleByte},
    {"cp737", Candidate::Family::SingleByte},  {"cp874", Candidate::Family::SingleByte},
    {"cp936", Candidate::Family::Gbk},         {"cp950", Candidate::Family::Big5},
    {"cp932", Candidate::Family::ShiftJis},
};

constexpr double kUndefined = -8;
constexpr double kMixedScripts = -3;
constexpr double kCaseInsideWord = -2;
constexpr double kSymbolInsideWord = -3;
constexpr double kGraphic = -2;
constexpr double kForeignLetter = -2;  // a letter that no single language of its word explains
constexpr double kMisspelt = -3;
constexpr double kAnotherLanguage = -2;

// How likely a two-byte character is in its page's text, from where the page
// keeps its most frequent characters.
double DoubleByteWeight(Candidate::Family family, Script script, uint8_t lead) {
    if (script == Script::Kana)
        return family == Candidate::Family::ShiftJis ? 2.5 : -1;
    if (script != Script::Han)
        return 0;
    switch (family) {
        case Candidate::Family::Gbk:  // GB2312 level 1, then level 2, then the GBK extension
            return lead >= 0xB0 && lead <= 0xD7 ? 2.5 : lead >= 0xD8 && lead <= 0xF7 ? 1 : -1;
        case Candidate::Family::Big5:  // frequent characters, then the less frequent
            return lead >= 0xA4 && lead <= 0xC6 ? 2.5 : lead >= 0xC9 && lead <= 0xF9 ? 1 : -1;
        case Candidate::Family::ShiftJis:  // JIS level 1, then level 2
            return lead >= 0x88 && lead <= 0x98                                       ? 2.5
                   : (lead >= 0x99 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA) ? 1
                                                                                      : -1;
        default:
            return 0;
    }
}

struct Decoded {
    uint32_t codePoint;
    Script script;
    bool fromHighBytes;  // not plain ASCII: the characters that are scored
    bool defined;
    uint8_t size;
    uint8_t lead;
};

bool HasTonos(uint32_t c) {
    return (c >= 0x3AC && c <= 0x3AF) || (c >= 0x3CC && c <= 0x3CE) || c == 0x390 || c == 0x3B0 ||
           c == 0x386 || (c >= 0x388 && c <= 0x38A) || c == 0x38C || c == 0x38E || c == 0x38F;
}

using LanguageSets = std::vector<std::pair<Script, std::set<uint32_t>>>;

// What a word of letters text[begin, end) says of the reading: its letters
// beyond ASCII should all belong to one language, and Greek and Cyrillic
// words follow a few rules of spelling.
double WordScore(const std::vector<Decoded>& text, size_t begin, size_t end, const LanguageSets& languages) {
    double score = 0;
    int accents = 0;
    std::vector<std::pair<Script, uint32_t>> letters;
    for (size_t i = begin; i < end; ++i) {
        const Decoded& d = text[i];
        if (!d.fromHighBytes)
            continue;
        const uint32_t lower = Lower(d.codePoint);
        if (d.script == Script::Greek) {
            accents += HasTonos(d.codePoint);
            if (lower == 0x3C2 && i + 1 < end)
                score += kMisspelt;  // final sigma inside a word
        }
        if (d.script == Script::Cyrillic && i == begin &&
            (lower == 0x44A || lower == 0x44B || lower == 0x44C))
            score += kMisspelt;  // no word starts with a hard or soft sign
        if (d.script == Script::Latin || d.script == Script::Greek || d.script == Script::Cyrillic)
            letters.emplace_back(d.script, lower);
    }
    if (accents > 1)
        score += kMisspelt * (accents - 1);
    for (Script script : {Script::Latin, Script::Greek, Script::Cyrillic}) {
        int total = 0, best = 0;
        for (const auto& [letterScript, letter] : letters)
            total += letterScript == script;
        if (total == 0)
            continue;
        for (const auto& [languageScript, set] : languages) {
            if (languageScript != script)
                continue;
            int covered = 0;
            for (const auto& [letterScript, letter] : letters)
                covered += letterScript == script && set.count(letter) != 0;
            best = std::max(best, covered);
        }
        score += kForeignLetter * (total - best);
    }
    return score;
}

struct Reading {
    double score = 0;
    uint64_t hash = 1469598103934665603ull;  // of the text, to tell readings apart
};

Reading Score(const Candidate& candidate, const Dbf_CodePage& page,
              const std::vector<std::string_view>& samples) {
    static const LanguageSets languages = [] {
        LanguageSets sets;
        for (const Language& language : kLanguages)
            sets.emplace_back(language.script, LetterSet(language.letters));
        return sets;
    }();

    Reading reading;
    std::set<uint32_t> tableLetters;  // lowercase, beyond ASCII
    std::vector<Decoded> text;
    for (std::string_view sample : samples) {
        text.clear();
        const auto* p = reinterpret_cast<const uint8_t*>(sample.data());
        for (size_t i = 0, n = sample.size(); i < n;) {
            if (p[i] == 0) {
                ++i;
                continue;
            }
            const Dbf_Character c = page.DecodeCharacter(p + i, n - i);
            text.push_back({c.codePoint, ScriptOf(c.codePoint), p[i] >= 0x80, c.defined, c.size, p[i]});
            reading.hash = (reading.hash ^ c.codePoint) * 1099511628211ull;
            i += c.size;
        }
        reading.hash = (reading.hash ^ 0x10FFFF) * 1099511628211ull;
        for (size_t k = 0; k < text.size(); ++k) {
            const Decoded& d = text[k];
            if (!d.fromHighBytes)
                continue;
            const Decoded* before = k > 0 ? &text[k - 1] : nullptr;
            const Decoded* after = k + 1 < text.size() ? &text[k + 1] : nullptr;
            double& score = reading.score;
            if (!d.defined || d.codePoint < 0x20 || (d.codePoint >= 0x7F && d.codePoint < 0xA0)) {
                score += kUndefined;
                continue;
            }
            if (!IsLetter(d.script)) {
                const bool inWord = before && after && IsLetter(before->script) && IsLetter(after->script);
                if (inWord && !JoinsWords(d.codePoint))
                    score += kSymbolInsideWord;
                else if ((d.codePoint >= 0x3000 && d.codePoint <= 0x303F) ||
                         (d.codePoint >= 0xFF01 && d.codePoint <= 0xFF5E))
                    score += 1;  // Far East punctuation and full-width forms
                else if (!IsTextSymbol(d.codePoint))
                    score += kGraphic;
                continue;
            }
            if (d.size == 2)
                score += DoubleByteWeight(candidate.family, d.script, d.lead);
            else if (d.script == Script::HalfKana)
                score += 0.5;
            else if (d.script == Script::Hangul || d.script == Script::Han || d.script == Script::Kana)
                score += 0;
            else
                score += 1;
            if (d.script == Script::ThaiMark && !(before && ScriptGroup(before->script) == int(Script::Thai)))
                score += kMixedScripts;  // a Thai vowel or tone mark follows a Thai letter
            for (const Decoded* next : {before, after})
                if (next && IsLetter(next->script) && ScriptGroup(next->script) != ScriptGroup(d.script))
                    score += kMixedScripts;
            if (before && IsUpper(d.codePoint) && IsLower(before->codePoint))
                score += kCaseInsideWord;
            if (after && IsLower(d.codePoint) && IsUpper(after->codePoint) && !after->fromHighBytes &&
                !(k + 2 < text.size() && IsUpper(text[k + 2].codePoint)))
                score += kCaseInsideWord;  // "мОсква", not "еPS"
        }
        for (size_t k = 0; k < text.size();) {
            if (!IsLetter(text[k].script)) {
                ++k;
                continue;
            }
            size_t end = k + 1;
            while (end < text.size() &&
                   (IsLetter(text[end].script) || (JoinsWords(text[end].codePoint) && end + 1 < text.size() &&
                                                   IsLetter(text[end + 1].script))))
                ++end;
            reading.score += WordScore(text, k, end, languages);
            for (size_t i = k; i < end; ++i)
                if (text[i].fromHighBytes &&
                    (text[i].script == Script::Latin || text[i].script == Script::Greek ||
                     text[i].script == Script::Cyrillic))
                    tableLetters.insert(Lower(text[i].codePoint));
            k = end;
        }
    }
    // A table is mostly in one language: each further one its letters need
    // (counted greedily) makes the reading less likely.
    for (Script script : {Script::Latin, Script::Greek, Script::Cyrillic}) {
        std::set<uint32_t> left;
        for (uint32_t letter : tableLetters)
            if (ScriptOf(letter) == script)
                left.insert(letter);
        for (int needed = 0; !left.empty(); ++needed) {
            const std::set<uint32_t>* widest = nullptr;
            size_t widestCount = 0;
            for (const auto& [languageScript, set] : languages) {
                const size_t count = size_t(std::count_if(
                    left.begin(), left.end(), [&inSet = set](uint32_t c) { return inSet.count(c); }));
                if (languageScript == script && count > widestCount) {
                    widest = &set;
                    widestCount = count;
                }
            }
            if (!widest)
                break;  // letters of no language: WordScore has counted them
            for (uint32_t letter : *widest)
                left.erase(letter);
            if (needed > 0)
                reading.score += kAnotherLanguage;
        }
    }
    return reading;
}

struct Utf8Count {
    size_t valid = 0;    // sequences of two to four bytes
    size_t invalid = 0;  // bytes that start no sequence
};

Utf8Count CountUtf8(const std::vector<std::string_view>& samples) {
    static const Dbf_CodePage utf8("UTF-8");
    Utf8Count count;
    for (std::string_view sample : samples) {
        const auto* p = reinterpret_cast<const uint8_t*>(sample.data());
        for (size_t i = 0, n = sample.size(); i < n;) {
            if (p[i] < 0x80) {
                ++i;
                continue;
            }
            const Dbf_Character c = utf8.DecodeCharacter(p + i, n - i);
            if (c.defined) {
                ++count.valid;
                i += c.size;
                continue;
            }
            // A sequence cut short by the end of a field is no evidence.
            const size_t expected = p[i] >= 0xF0 ? 4 : p[i] >= 0xE0 ? 3 : p[i] >= 0xC2 ? 2 : 0;
            bool cut = expected > n - i;
            for (size_t k = 1; cut && i + k < n; ++k)
                cut = (p[i + k] & 0xC0) == 0x80;
            if (!cut)
                ++count.invalid;
            i += cut ? n - i : 1;
        }
    }
    return count;
}

}  // namespace

namespace {

// Only samples with bytes above 0x7F tell pages apart; enough of them to
// decide, not the whole table.
std::vector<std::string_view> TellingSamples(const std::vector<std::string_view>& samples) {
    constexpr size_t kEnough = 256 * 1024;
    std::vector<std::string_view> telling;
    size_t taken = 0;
    for (std::string_view sample : samples) {
        if (taken >= kEnough)
            break;
        if (std::any_of(sample.begin(), sample.end(), [](char c) { return uint8_t(c) >= 0x80; })) {
            telling.push_back(sample.substr(0, kEnough - taken));
            taken += telling.back().size();
        }
    }
    return telling;
}

// Text in another page seldom forms valid UTF-8, and hardly ever twenty
// times more often than not.
std::optional<CodePageGuess> Utf8Reading(const std::vector<std::string_view>& telling) {
    const Utf8Count utf8 = CountUtf8(telling);
    if (utf8.valid > 0 && utf8.invalid * 20 <= utf8.valid)
        return CodePageGuess{"UTF-8", utf8.invalid == 0 && utf8.valid >= 2};
    return std::nullopt;
}

int CandidateIndex(std::string_view name) {
    for (size_t k = 0; k < std::size(kCandidates); ++k)
        if (kCandidates[k].name == name)
            return int(k);
    return -1;
}

// Pages of the Latin script, which read each other's text as plausible
// words with other accents.
bool IsLatinPage(std::string_view name) {
    return name == "cp1252" || name == "cp850" || name == "cp437" || name == "cp1250" || name == "cp852";
}
bool IsWindowsPage(std::string_view name) {
    return name == "cp1252" || name == "cp1250" || name == "cp1251" || name == "cp1253";
}

// The page a well-tried detector (uchardet) names for the text, among the
// candidates; empty when it names none of them. It knows letter and
// character frequencies of many languages, but few DOS pages, and says
// little of short text.
std::string DetectedPage(const std::vector<std::string_view>& telling) {
#ifdef DBF_HAVE_UCHARDET
    uchardet_t detector = uchardet_new();
    if (!detector)
        return std::string();
    for (std::string_view sample : telling) {
        uchardet_handle_data(detector, sample.data(), sample.size());
        uchardet_handle_data(detector, "\n", 1);
    }
    uchardet_data_end(detector);
    const char* charset = uchardet_get_charset(detector);
    std::string name = CanonicalName(charset ? charset : "");
    uchardet_delete(detector);
    static const std::pair<const char*, const char*> kNames[] = {
        {"iso-8859-1", "cp1252"}, {"iso-8859-2", "cp1250"}, {"ibm866", "cp866"},
        {"ibm852", "cp852"},      {"gb18030", "cp936"},     {"gb2312", "cp936"},
        {"iso-8859-7", "cp1253"}, {"tis-620", "cp874"},     {"iso-8859-11", "cp874"}};
    for (const auto& [detected, page] : kNames)
        if (name == detected)
            name = page;
    return CandidateIndex(name) >= 0 ? name : std::string();
#else
    (void)telling;
    return std::string();
#endif
}

struct Ranking {
    std::vector<Reading> readings;  // in the order of kCandidates
    size_t best = 0;
    bool confident = false;  // the best reading clearly beats every other text
};

Ranking Rank(const std::vector<std::string_view>& telling) {
    static const std::vector<Dbf_CodePage> pages = [] {
        std::vector<Dbf_CodePage> built;
        for (const Candidate& candidate : kCandidates)
            built.emplace_back(candidate.name);
        return built;
    }();
    Ranking ranking;
    std::vector<Reading>& readings = ranking.readings;
    for (size_t k = 0; k < pages.size(); ++k)
        readings.push_back(Score(kCandidates[k], pages[k], telling));
    size_t best = 0;
    for (size_t k = 1; k < readings.size(); ++k)
        if (readings[k].score > readings[best].score)
            best = k;
    // The runner-up is the best reading that gives other text: pages that
    // read the samples alike are all right.
    double runnerUp = -1e300;
    for (size_t k = 0; k < readings.size(); ++k)
        if (readings[k].hash != readings[best].hash)
            runnerUp = std::max(runnerUp, readings[k].score);
    const double score = readings[best].score;
    const auto clearlyBeats = [score](double other) {
        return score > 0 && score - other >= std::max(4.0, 0.15 * score);
    };
    // Western text reads as plausible words in the Central European page
    // too (è as č, Ø as Ř); the default page keeps a reading it nearly ties.
    for (size_t k = 0; k < readings.size(); ++k)
        if (std::string_view(kCandidates[k].name) == Dbf_CodePage::kDefaultName && k != best &&
            readings[k].hash != readings[best].hash && !clearlyBeats(readings[k].score)) {
            ranking.best = k;
            return ranking;
        }
    ranking.best = best;
    ranking.confident = clearlyBeats(runnerUp);
    return ranking;
}

// The ranking's choice, weighed against the detector's: it is taken where
// it reads Cyrillic, Chinese or Japanese text that the ranking took for
// accented Latin, and between two Windows pages the ranking cannot tell apart
// (cp1252 and cp1250 for Hungarian's ő and ű).
CodePageGuess Weigh(const Ranking& ranking, const std::string& detected) {
    const std::string_view ours = kCandidates[ranking.best].name;
    const int k = detected.empty() ? -1 : CandidateIndex(detected);
    if (k < 0 || ranking.readings[size_t(k)].hash == ranking.readings[ranking.best].hash ||
        ranking.readings[size_t(k)].score <= 0)
        return {std::string(ours), ranking.confident};
    const bool otherScript = detected == "cp1251" || detected == "cp866" || detected == "cp936" ||
                             detected == "cp950" || detected == "cp932";
    if (IsLatinPage(ours) && otherScript)
        return {detected, false};
    if (!ranking.confident && IsWindowsPage(ours) && IsWindowsPage(detected))
        return {detected, false};
    return {std::string(ours), ranking.confident};
}

}  // namespace

CodePageGuess GuessCodePage(const std::vector<std::string_view>& samples) {
    const std::vector<std::string_view> telling = TellingSamples(samples);
    if (telling.empty())
        return {};
    if (std::optional<CodePageGuess> utf8 = Utf8Reading(telling))
        return *utf8;
    return Weigh(Rank(telling), DetectedPage(telling));
}

std::optional<CodePageGuess> ContradictedDeclaration(std::string_view declared,
                                                     const std::vector<std::string_view>& samples) {
    // Only the Windows Western page is so often declared for text in another:
    // it is many writers' default.
    if (CanonicalName(declared) != "cp1252")
        return std::nullopt;
    const std::vector<std::string_view> telling = TellingSamples(samples);
    if (telling.empty())
        return std::nullopt;
    if (std::optional<CodePageGuess> utf8 = Utf8Reading(telling))
        return utf8;
    const Ranking ranking = Rank(telling);
    const std::string detected = DetectedPage(telling);
    const CodePageGuess guess = Weigh(ranking, detected);
    // Text of another script, beyond doubt: read as declared it is no text
    // (accented letters in mixed case, signs inside words), or the detector
    // reads it in the same page.
    const int declaredIndex = CandidateIndex("cp1252");
    if (!IsLatinPage(guess.name) && guess.confident &&
        (ranking.readings[size_t(declaredIndex)].score < 0 || detected == guess.name))
        return guess;
    // Bytes the declared page leaves undefined: a DOS page, Western unless
    // another script's reading clearly wins.
    static const Dbf_CodePage windowsWestern("cp1252");
    const bool undefined = std::any_of(telling.begin(), telling.end(), [](std::string_view sample) {
        const auto* p = reinterpret_cast<const uint8_t*>(sample.data());
        for (size_t i = 0; i < sample.size(); ++i)
            if (p[i] >= 0x80 && !windowsWestern.DecodeCharacter(p + i, 1).defined)
                return true;
        return false;
    });
    if (!undefined)
        return std::nullopt;
    if (guess.name != "cp1252" && IsLatinPage(guess.name))
        return guess;
    const size_t dos = size_t(CandidateIndex("cp850")), us = size_t(CandidateIndex("cp437"));
    return CodePageGuess{ranking.readings[us].score > ranking.readings[dos].score ? "cp437" : "cp850", false};
}

}  // namespace dbf
