/*
 * Holds the fixed list of code pages offered to the user and turns code page names into the text
 * the interface shows. CodePageLabel looks a name up in that list without regard to case and falls
 * back to the name itself. CodePageReport and UnreadableCodePageMessage build their sentences on
 * that label. CodePageFor maps the chosen name to an engine page, where an empty name means
 * automatic.
 */
#include "CodePageChoices.h"

#include "Dbf_Connection.h"

namespace tarven {

// Built once on the first call as a function-local static and returned by reference, so callers
// may keep the reference for the life of the program.
const std::vector<CodePageChoice>& CodePageChoices() {
    // Windows pages first, then DOS, then the Far East, then Unicode: the
    // order users look in. Windows 1258 is left out: iconv reads it as a
    // stateful page, which a byte table cannot hold.
    static const std::vector<CodePageChoice> choices = {
        {"cp1252", "Windows Western (1252)"},
        {"cp1250", "Windows Central European (1250)"},
        {"cp1251", "Windows Cyrillic (1251)"},
        {"cp1253", "Windows Greek (1253)"},
        {"cp1254", "Windows Turkish (1254)"},
        {"cp1255", "Windows Hebrew (1255)"},
        {"cp1256", "Windows Arabic (1256)"},
        {"cp1257", "Windows Baltic (1257)"},
        {"cp874", "Windows Thai (874)"},
        {"cp437", "DOS US (437)"},
        {"cp850", "DOS Multilingual Latin 1 (850)"},
        {"cp852", "DOS Latin 2 (852)"},
        {"cp866", "DOS Cyrillic (866)"},
        {"cp737", "DOS Greek (737)"},
        {"cp857", "DOS Turkish (857)"},
        {"cp860", "DOS Portuguese (860)"},
        {"cp861", "DOS Icelandic (861)"},
        {"cp863", "DOS Canadian French (863)"},
        {"cp865", "DOS Nordic (865)"},
        {"KOI8-R", "Cyrillic KOI8-R"},
        {"cp936", "Chinese Simplified GBK (936)"},
        {"cp950", "Chinese Traditional Big5 (950)"},
        {"cp932", "Japanese Shift-JIS (932)"},
        {"cp949", "Korean (949)"},
        {"UTF-8", "Unicode UTF-8"},
    };
    return choices;
}

QString CodePageLabel(const std::string& name) {
    const QString wanted = QString::fromStdString(name);
    // Linear search of the 25 entries, ignoring case. For example, "koi8-r" gives "Cyrillic
    // KOI8-R", while an unlisted "cp1258" comes back unchanged as "cp1258".
    for (const CodePageChoice& choice : CodePageChoices())
        if (wanted.compare(QLatin1String(choice.name), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(choice.label);
    return wanted;
}

QString CodePageReport(const dbf::Dbf_Connection& engine) {
    QString report = QStringLiteral("Text read in ") + CodePageLabel(engine.CodePage().Name()) +
                     QStringLiteral(", ") + QString::fromUtf8(dbf::Describe(engine.GetCodePageSource()));
    // The engine's detail, when it has one, goes in parentheses before the closing full stop.
    if (!engine.CodePageDetail().empty())
        report +=
            QStringLiteral(" (") + QString::fromStdString(engine.CodePageDetail()) + QStringLiteral(")");
    return report + QStringLiteral(".");
}

std::optional<dbf::Dbf_CodePage> CodePageFor(const QString& name) {
    if (name.isEmpty())
        return std::nullopt;
    // Any non-empty name is passed on as it stands; whether the page can be read is left to the
    // engine's page type.
    return dbf::Dbf_CodePage(name.toStdString());
}

QString UnreadableCodePageMessage(const QString& name) {
    return QStringLiteral("The code page %1 cannot be read on this computer, please choose another one.")
        .arg(CodePageLabel(name.toStdString()));
}

}  // namespace tarven
