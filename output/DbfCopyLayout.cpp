#include "DbfCopyLayout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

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
// dialect's own rules, and the character, number, date and logical types.
bool KnownType(const dbf::Dbf_Field& field) {
    if (field.encoding != dbf::ValueEncoding::Text)
        return true;
    return field.type != '\0' && std::strchr("CNFLD", field.type) != nullptr;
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

std::string DbfCopyLayout::MemoExtension() const {
    switch (memo) {
        case MemoFileKind::None:
            return std::string();
        case MemoFileKind::Fpt:
            return ".FPT";
        default:
            return ".DBT";
    }
}

DbfCopyLayout PlanDbfCopy(dbf::Dbf_Connection& source, int fieldCount) {
    DbfCopyLayout layout;
    layout.dialect = source.GetDialect();

    // The copy declares the code page its text is in, so that every reader
    // (our own included) takes it as the preview did.
    const dbf::Dbf_CodePage& codePage = source.CodePage();
    if (source.GetCodePageSource() == dbf::CodePageSource::LanguageDriver)
        layout.languageDriver = source.m_Header.bytes[29];
    else
        layout.languageDriver = dbf::LanguageDriverFor(codePage.Name()).value_or(0);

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
            layout.version = memo ? 0x83 : 0x03;
            break;
        case Dialect::DBase4:
            layout.memo = memo ? MemoFileKind::Dbt4 : MemoFileKind::None;
            layout.version = memo ? 0x8B : 0x03;
            break;
        case Dialect::FoxPro2:
        case Dialect::VisualFoxPro: {
            layout.memo = memo ? MemoFileKind::Fpt : MemoFileKind::None;
            const int64_t blockSize = memo ? source.FptBlockSize() : 0;
            layout.memoBlockSize = blockSize > 0 && blockSize <= kLargestFptBlock
                                       ? uint32_t(blockSize)
                                       : MemoFileWriter::kFptDefaultBlockSize;
            if (layout.dialect == Dialect::FoxPro2) {
                layout.version = memo ? 0xF5 : 0x03;
            } else {
                layout.version = VisualFoxProVersion(source.m_Header.bytes[0], layout.fields);
                layout.tableFlags =
                    uint8_t((memo ? kMemoFileFlag : 0) | (source.m_Header.bytes[28] & kDatabaseFlag));
            }
            break;
        }
        case Dialect::DBase7: {
            layout.memo = memo ? MemoFileKind::Dbt4 : MemoFileKind::None;
            layout.version = memo ? 0x8C : 0x04;
            layout.fieldProperties = source.FieldProperties();
            const std::optional<std::string> named = dbf::CodePageForDriverName(source.DriverName());
            if (named && *named == codePage.Name())
                layout.driverName = source.DriverName();
            break;
        }
    }
    return layout;
}

void UseLengthPrefixedMemos(DbfCopyLayout& layout) {
    if (layout.memo != MemoFileKind::Dbt3)
        return;
    layout.memo = MemoFileKind::Dbt4;
    layout.version = 0x8B;
}

}  // namespace output
