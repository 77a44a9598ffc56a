#include "DbfCopyLayout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "DbfCopyVersion.h"
#include "Dbf_CodePageChoice.h"

namespace output {
namespace {

using dbf::Dialect;

constexpr uint8_t kMemoFileFlag = 0x02;        // Visual FoxPro byte 28
constexpr uint8_t kDatabaseFlag = 0x04;        // the table is a database container
constexpr size_t kNameBytes = 11;              // of a 32-byte descriptor
constexpr size_t kWideNameBytes = 31;          // of a 48-byte one, a zero after it
constexpr uint32_t kLargestFptBlock = 0xFFFF;  // the header keeps it in 16 bits

bool HasMemoFile(const dbf::Dbf_Field& field) {
    return field.IsMemo() && field.length > 0;
}

// Types every reader of the dialect takes: those the engine reads by the
// dialect's own rules, the character, number, date and logical types, and
// the integer and time types of Harbour and FoxPro in the widths they write
// (Harbour's integers take 1 to 4 or 8 bytes, its time of day 4).
bool KnownType(const dbf::Dbf_Field& field) {
    if (field.encoding != dbf::ValueEncoding::Text)
        return true;
    switch (field.type) {
        case 'I':
            return (field.length >= 1 && field.length <= 4) || field.length == 8;
        case 'T':
            return field.length == 4 || field.length == 8;
        case 'Y':
        case '@':
        case '=':
        case '^':
            return field.length == 8;
        case '+':
            return field.length == 4;
        default:
            return field.type != '\0' && std::strchr("CNFLD", field.type) != nullptr;
    }
}

bool UsableName(const std::string& name) {
    return !name.empty() && std::none_of(name.begin(), name.end(),
                                         [](char c) { return uint8_t(c) < 0x20 || uint8_t(c) == 0x7F; });
}

std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return folded;
}

std::string Hex(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

uint8_t VisualFoxProVersion(uint8_t stored, const std::vector<CopyField>& fields) {
    if (stored >= 0x30 && stored <= 0x32)
        return stored;
    // A damaged byte: the version that announces what the fields use.
    bool varying = false, counter = false;
    for (const CopyField& f : fields) {
        varying = varying || f.type == 'V' || f.type == 'Q';
        counter = counter || f.source->autoIncrementStep != 0;
    }
    return varying ? 0x32 : counter ? 0x31 : 0x30;
}

// Names every field keeps or is given, and says why a name was replaced.
void SettleNames(dbf::Dbf_Connection& source, DbfCopyLayout& layout, int fieldCount) {
    const size_t limit = layout.WideDescriptors() ? kWideNameBytes : kNameBytes;
    std::set<std::string> taken;
    std::vector<std::string> reasons(layout.fields.size());
    // _NullFlags keeps its name: FoxPro finds the field by it.
    for (CopyField& f : layout.fields)
        if (f.source->encoding == dbf::ValueEncoding::NullFlags) {
            f.name = f.source->name;
            taken.insert(Folded(f.name));
        }
    for (size_t i = 0; i < size_t(fieldCount); ++i) {
        CopyField& f = layout.fields[i];
        f.name = f.source->name.substr(0, limit);
        if (!UsableName(f.name))
            reasons[i] = f.name.empty() ? "had no name" : "had a name with control characters";
        else if (!taken.insert(Folded(f.name)).second)
            reasons[i] = "had the name of an earlier field (" + source.GetFieldName(int(i) + 1) + ")";
    }
    for (size_t i = 0; i < size_t(fieldCount); ++i) {
        if (reasons[i].empty())
            continue;
        const std::string base = "FIELD" + std::to_string(i + 1);
        std::string name = base;
        for (int k = 2; taken.count(Folded(name)); ++k)
            name = base + "_" + std::to_string(k);
        taken.insert(Folded(name));
        layout.fields[i].name = name;
        layout.changes.push_back("Field " + std::to_string(i + 1) + " " + reasons[i] + "; it was saved as " +
                                 name + ".");
    }
}

}  // namespace

size_t DbfCopyLayout::HeaderSize() const {
    const size_t n = fields.size();
    if (WideDescriptors())
        return 68 + 48 * n + 1 + fieldProperties.size();
    return 32 + 32 * n + 1 + (dialect == Dialect::VisualFoxPro ? size_t(dbf::kBacklinkSize) : 0);
}

std::string DbfCopyLayout::MemoExtension(const std::string& tableExtension) const {
    if (memo == MemoFileKind::None)
        return std::string();
    std::string extension = memo == MemoFileKind::Fpt ? ".fpt" : ".dbt";
    for (size_t i = 1; i < extension.size() && i < tableExtension.size(); ++i)
        if (tableExtension[i] >= 'A' && tableExtension[i] <= 'Z')
            extension[i] = char(extension[i] - 'a' + 'A');
    return extension;
}

namespace {

// Keeps the source's version byte where it describes the copy; otherwise the
// byte most readers open, and the sentence that says so.
void SettleVersion(DbfCopyLayout& layout) {
    const CopyForm form{layout.dialect, layout.memo};
    layout.version = VersionFits(layout.storedVersion, form)
                         ? layout.storedVersion
                         : ReadersVersion(form, layout.visualFoxProVersion);
    // Settled again when the memos must be length-prefixed: one sentence.
    const auto previous = std::find(layout.changes.begin(), layout.changes.end(), layout.versionChange);
    if (!layout.versionChange.empty() && previous != layout.changes.end())
        layout.changes.erase(previous);
    layout.versionChange = VersionChange(layout.storedVersion, layout.version, form);
    if (!layout.versionChange.empty())
        layout.changes.push_back(layout.versionChange);
}

// True when the table's header has room for Visual FoxPro's backlink after
// its descriptors: a table the engine takes for Visual FoxPro by its field
// types alone is laid out as the classic ones are.
bool HasBacklink(const dbf::Dbf_Connection& source) {
    return int64_t(source.m_nHeaderSize) >=
           32 + 32 * int64_t(source.m_nFieldCount) + 1 + int64_t(dbf::kBacklinkSize);
}

// The language driver byte the copy declares, or 0 and the reason.
void SettleCodePage(dbf::Dbf_Connection& source, DbfCopyLayout& layout) {
    const dbf::Dbf_CodePage& codePage = source.CodePage();
    switch (source.GetCodePageSource()) {
        case dbf::CodePageSource::LanguageDriver:
            layout.languageDriver = source.m_Header.bytes[29];
            return;
        case dbf::CodePageSource::User:
        case dbf::CodePageSource::CpgFile:
        case dbf::CodePageSource::DriverName:
            break;
        case dbf::CodePageSource::Guess:
            if (source.CodePageDetail() == "confident")
                break;
            // The text is copied byte for byte: what the table declared holds for the copy.
            if ((layout.languageDriver = source.m_Header.bytes[29]) != 0)
                return;
            layout.changes.push_back(
                "The copy declares no code page: the table declares none, and its text "
                "only looks like " +
                codePage.Name() +
                "; name the code page (--codepage, or the choice on the source page) to "
                "declare it.");
            return;
        case dbf::CodePageSource::Default:
            if ((layout.languageDriver = source.m_Header.bytes[29]) != 0)
                return;
            layout.changes.push_back(
                source.CodePageDetail().empty()
                    ? "The copy declares no code page, as the table declares none and its text is plain "
                      "ASCII."
                    : "The copy declares no code page, as the table declares none (" +
                          source.CodePageDetail() + ").");
            return;
    }
    layout.languageDriver = dbf::LanguageDriverFor(codePage.Name()).value_or(0);
}

}  // namespace

DbfCopyLayout PlanDbfCopy(dbf::Dbf_Connection& source, int fieldCount) {
    DbfCopyLayout layout;
    layout.dialect = source.GetDialect();
    layout.storedVersion = source.m_Header.bytes[0];
    const bool visualFoxProByte = layout.storedVersion >= 0x30 && layout.storedVersion <= 0x32;
    if (layout.dialect == Dialect::VisualFoxPro && !visualFoxProByte && !HasBacklink(source)) {
        // Its memos go where the table keeps them: a FoxPro memo file or a .dbt.
        const dbf::Dbf_MemoFile* memoFile = source.MemoFile();
        const bool fpt = memoFile ? memoFile->Format() == dbf::MemoFormat::Fpt
                                  : layout.storedVersion == 0xF5 || layout.storedVersion == 0xFB;
        layout.dialect = fpt ? Dialect::FoxPro2 : Dialect::DBase3;
    }

    // The copy declares the code page its text is in where it is known, so
    // that every reader (our own included) takes it as the preview did.
    const dbf::Dbf_CodePage& codePage = source.CodePage();
    SettleCodePage(source, layout);

    const auto add = [&layout](const dbf::Dbf_Field& field) {
        layout.fields.emplace_back();
        layout.fields.back().source = &field;
    };
    for (int i = 0; i < fieldCount; ++i)
        add(source.Field(i));
    if (source.NullFlagsField())
        add(*source.NullFlagsField());
    bool memo = false;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        CopyField& f = layout.fields[i];
        const dbf::Dbf_Field& s = *f.source;
        f.type = s.type;
        f.length = s.length;
        f.decimals = s.decimals;
        if (!KnownType(s)) {
            f.type = 'C';
            f.decimals = 0;
            layout.changes.push_back("Field " + std::to_string(i + 1) + " (" +
                                     source.GetFieldName(int(i) + 1) + ") had the type byte " +
                                     Hex(uint8_t(s.type)) +
                                     ", which no reader knows; it was saved as a character field of the same "
                                     "length, its bytes unchanged.");
        }
        // Character fields have no decimals; readers take a count there as
        // the high byte of a long field's length.
        if (f.type == 'C')
            f.decimals = f.length >> 8;
        f.offset = layout.recordLength;
        layout.recordLength += size_t(s.length);
        memo = memo || HasMemoFile(s);
    }
    SettleNames(source, layout, fieldCount);

    switch (layout.dialect) {
        case Dialect::DBase3:
        case Dialect::Clipper:
            layout.memo = memo ? MemoFileKind::Dbt3 : MemoFileKind::None;
            break;
        case Dialect::DBase4:
            layout.memo = memo ? MemoFileKind::Dbt4 : MemoFileKind::None;
            break;
        case Dialect::FoxPro2:
        case Dialect::VisualFoxPro: {
            layout.memo = memo ? MemoFileKind::Fpt : MemoFileKind::None;
            const int64_t blockSize = memo ? source.FptBlockSize() : 0;
            layout.memoBlockSize = blockSize > 0 && blockSize <= kLargestFptBlock
                                       ? uint32_t(blockSize)
                                       : MemoFileWriter::kFptDefaultBlockSize;
            if (layout.dialect == Dialect::VisualFoxPro) {
                layout.visualFoxProVersion = VisualFoxProVersion(layout.storedVersion, layout.fields);
                layout.tableFlags =
                    uint8_t((memo ? kMemoFileFlag : 0) | (source.m_Header.bytes[28] & kDatabaseFlag));
            }
            break;
        }
        case Dialect::DBase7: {
            layout.memo = memo ? MemoFileKind::Dbt4 : MemoFileKind::None;
            layout.fieldProperties = source.FieldProperties();
            const std::optional<std::string> named = dbf::CodePageForDriverName(source.DriverName());
            if (named && *named == codePage.Name())
                layout.driverName = source.DriverName();
            break;
        }
    }
    SettleVersion(layout);
    return layout;
}

void UseLengthPrefixedMemos(DbfCopyLayout& layout) {
    if (layout.memo != MemoFileKind::Dbt3)
        return;
    layout.memo = MemoFileKind::Dbt4;
    SettleVersion(layout);
}

}  // namespace output
