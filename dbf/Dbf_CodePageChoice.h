// Where a table's code page comes from: the user, what the table declares
// (language driver byte, dBASE 7 driver name, a .cpg file beside it), a
// guess from its text, or the default.
//
// Every name returned here is one Dbf_CodePage accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dbf_ByteSource.h"

namespace dbf {

enum class CodePageSource { User, LanguageDriver, DriverName, CpgFile, Guess, Default };

// A short phrase for messages, e.g. "chosen by the user"; the detail (which
// byte, which file) is the caller's to add.
const char* Describe(CodePageSource source);

// The code page that a language driver byte (header byte 29) declares;
// nullopt for 0, for 0x57 (see below), for unknown ids and for pages iconv
// cannot build.
std::optional<std::string> CodePageForLanguageDriver(uint8_t id);

// Whether a language driver byte says only "the system page of the machine
// that wrote the table" (0x57, ANSI), which names no page: the table's text
// decides, as for a table that declares none.
bool NamesOnlyTheWritersPage(uint8_t id);

// A language driver byte that declares the code page, for a table written in
// it; nullopt when none does.
std::optional<uint8_t> LanguageDriverFor(std::string_view codePage);

// The code page of a dBASE 7 language driver name (header bytes 32..63,
// trailing zeros and blanks allowed), e.g. "DBWINUS0" or "DB866RU0".
std::optional<std::string> CodePageForDriverName(std::string_view name);

// The code page a .cpg file names ("UTF-8", "1251", "ANSI 1251", "8859-5",
// "88591", "Big5"); nullopt when the name is unknown.
std::optional<std::string> CodePageForCpg(std::string_view text);

// The .cpg file beside a table: same stem, extension in any letter case;
// for a table reached through a link, beside the link, else beside the file
// it leads to. Empty when there is none.
std::string FindCpgFile(const std::string& tablePath, const Dbf_FileSystem& files);
// The code page named by the .cpg file beside a table, if any.
std::optional<std::string> ReadCpgFile(const std::string& tablePath, const Dbf_FileSystem& files);

struct CodePageGuess {
    std::string name;  // empty when every sample is plain ASCII
    bool confident = false;
};

// Guesses the code page of text samples (the bytes of text fields and
// memos), for tables that declare none or whose declaration is doubted.
// Valid UTF-8 wins outright; otherwise each candidate page's reading is
// scored for how much it looks like text in one language.
CodePageGuess GuessCodePage(const std::vector<std::string_view>& samples);

// A declared page the text contradicts, with the page to read it in instead;
// nullopt where the declaration stands. Only a declared Windows Western page
// (cp1252, many writers' default) is doubted: its text is UTF-8 when it holds
// valid multi-byte UTF-8, another page when it reads clearly as Cyrillic,
// Greek or Far East text there, and a DOS page when it holds bytes cp1252
// leaves undefined.
std::optional<CodePageGuess> ContradictedDeclaration(std::string_view declared,
                                                     const std::vector<std::string_view>& samples);

}  // namespace dbf
