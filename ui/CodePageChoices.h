// The code pages the source page offers, with the names users know them by,
// and the words the preview uses to say which page a table was read in.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "Dbf_CodePage.h"

namespace dbf {
class Dbf_Connection;
}

namespace tarven {

struct CodePageChoice {
    const char* name;   // as Dbf_CodePage takes it
    const char* label;  // as the user sees it, e.g. "DOS Cyrillic (866)"
};

// The pages offered after Automatic, in the order shown.
const std::vector<CodePageChoice>& CodePageChoices();

inline constexpr const char* kAutomaticCodePageLabel = "Automatic";

// The readable name of a code page: the offered page's label, or the name
// itself for a page the list does not hold.
QString CodePageLabel(const std::string& name);

// Which code page the engine read the table in, and why, e.g. "Text read in
// Windows Cyrillic (1251), declared by the table's language driver byte (0xC9)."
QString CodePageReport(const dbf::Dbf_Connection& engine);

// The page a name stands for; nullopt (automatic) for an empty name. Raises
// std::invalid_argument when this computer cannot read the page.
std::optional<dbf::Dbf_CodePage> CodePageFor(const QString& name);

// Said when CodePageFor refuses a name.
QString UnreadableCodePageMessage(const QString& name);

}  // namespace tarven
