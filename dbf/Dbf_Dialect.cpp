#include "Dbf_Dialect.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace dbf {
namespace {

constexpr int kDBase7HeaderSize = 68;
constexpr int kDBase7DescriptorSize = 48;
// The field-properties area dBASE 7 writes when a table has any property.
constexpr int kDBase7PropertiesSize = 512;
constexpr int kDBase7PropertiesHead = 16;
constexpr int kDBase7PropertyDescriptor = 15;
constexpr uint8_t kAutoIncrementFlags = 0x0C;

uint16_t LoadUInt16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// True when a dBASE 7 field-properties area holds its structure: a head whose
// size fits the area, and arrays and data that start after the head and end
// within that size. A copy keeps such an area; anything else is damage.
bool FieldPropertiesSound(const std::string& area) {
    if (area.size() < size_t(kDBase7PropertiesHead))
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(area.data());
    const size_t size = LoadUInt16(p + 14);
    if (size < size_t(kDBase7PropertiesHead) || size > area.size())
        return false;
    for (int at : {2, 6, 10, 12})
        if (LoadUInt16(p + at) < kDBase7PropertiesHead || LoadUInt16(p + at) > size)
            return false;
    return LoadUInt16(p + 2) + size_t(LoadUInt16(p)) * kDBase7PropertyDescriptor <= size;
}

uint32_t LoadUInt32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool IsVisualFoxProVersion(uint8_t version) {
    return version >= 0x30 && version <= 0x32;
}

// How one field's bytes are read, by its type letter, width and dialect.
ValueEncoding EncodingFor(Dialect dialect, char type, int length) {
    const bool dBase7 = dialect == Dialect::DBase7;
    const bool foxPro = dialect == Dialect::FoxPro2 || dialect == Dialect::VisualFoxPro;
    const auto memo = [&] {
        return length == 4 && !dBase7 ? ValueEncoding::MemoBinary : ValueEncoding::MemoDigits;
    };
    switch (type) {
        case 'M':
        case 'G':
            return memo();
        case 'P':
            return foxPro ? memo() : ValueEncoding::Text;
        case 'W':
            return length == 4 ? ValueEncoding::MemoBinary : ValueEncoding::BinaryHex;
        case 'B':
            if (dialect == Dialect::VisualFoxPro && length == 8)
                return ValueEncoding::DoubleLE;
            // dBASE IV/5/7 keep binary data in the memo file under this letter.
            if (dBase7 || (dialect == Dialect::DBase4 && length == 10))
                return ValueEncoding::MemoDigits;
            return ValueEncoding::Text;
        case 'I':
        case '+':
            if (length != 4)
                return ValueEncoding::Text;
            return dBase7 ? ValueEncoding::Int32BESignFlip : ValueEncoding::Int32LE;
        case 'O':
            return length == 8 ? ValueEncoding::DoubleBEOrdered : ValueEncoding::Text;
        case '@':
            if (length != 8)
                return ValueEncoding::Text;
            return dBase7 ? ValueEncoding::TimestampBE : ValueEncoding::DateTimeLE;
        case 'T':
        case '=':
            return length == 8 && !dBase7 ? ValueEncoding::DateTimeLE : ValueEncoding::Text;
        case '^':
            return length == 8 && !dBase7 ? ValueEncoding::Int64LE : ValueEncoding::Text;
        case 'Y':
            return length == 8 && !dBase7 ? ValueEncoding::CurrencyLE : ValueEncoding::Text;
        case 'V':
            return dialect == Dialect::VisualFoxPro ? ValueEncoding::Varchar : ValueEncoding::Text;
        case 'Q':
            return dialect == Dialect::VisualFoxPro ? ValueEncoding::Varbinary : ValueEncoding::Text;
        case '0':
            return dialect == Dialect::VisualFoxPro ? ValueEncoding::NullFlags : ValueEncoding::Text;
        default:
            return ValueEncoding::Text;
    }
}

// Gives every field its encoding, and the Visual FoxPro ones their bits in
// _NullFlags: walking the fields in order, a V or Q field takes a length bit,
// then a nullable field takes a null bit. The _NullFlags field itself moves
// out of the columns.
void FinishFields(Dbf_DialectLayout& layout) {
    std::vector<Dbf_Field> columns;
    int bit = 0;
    for (Dbf_Field& field : layout.fields) {
        field.encoding = EncodingFor(layout.dialect, field.type, field.length);
        if (field.encoding == ValueEncoding::NullFlags) {
            if (!layout.nullFlags)
                layout.nullFlags = field;
            continue;
        }
        if (layout.dialect == Dialect::VisualFoxPro) {
            if (field.type == 'V' || field.type == 'Q')
                field.lengthBit = bit++;
            if (field.flags & 0x02)
                field.nullBit = bit++;
        }
        field.binaryMemo =
            field.IsMemo() &&
            (field.type == 'W' || field.type == 'P' || field.type == 'B' ||
             (field.type == 'M' && (field.flags & 0x04) && layout.dialect == Dialect::VisualFoxPro));
        columns.push_back(std::move(field));
    }
    // Bits beyond the flag bytes read as clear: a field whose bit is not there is never null.
    const int bits = layout.nullFlags ? 8 * layout.nullFlags->length : 0;
    for (Dbf_Field& field : columns) {
        if (field.nullBit >= bits)
            field.nullBit = -1;
        if (field.lengthBit >= bits)
            field.lengthBit = -1;
    }
    layout.fields = std::move(columns);
}

std::string NameUpToZero(const uint8_t* bytes, size_t n) {
    const void* zero = std::memchr(bytes, 0, n);
    const size_t used = zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) : n;
    return std::string(reinterpret_cast<const char*>(bytes), used);
}

int32_t SumLengths(const std::vector<Dbf_Field>& fields) {
    return std::accumulate(fields.begin(), fields.end(), 0,
                           [](int32_t s, const Dbf_Field& f) { return s + f.length; });
}

// Character fields wider than 255 bytes keep the high byte of their width in
// the decimal count: Clipper's way, which writers of other dialects use too.
// Taken where the stored record length proves it and the plain widths do not
// fit it.
void WidenCharacterFields(std::vector<Dbf_Field>& fields, int32_t storedRecordLength) {
    int32_t plain = 1, wide = 1;
    for (const Dbf_Field& f : fields) {
        plain += f.length;
        wide += f.length + (f.type == 'C' ? 256 * f.decimals : 0);
    }
    if (wide == plain || wide != storedRecordLength || plain == storedRecordLength)
        return;
    for (Dbf_Field& f : fields)
        if (f.type == 'C') {
            f.length += 256 * f.decimals;
            f.decimals = 0;
        }
}

// Places fields one after the other from byte 1.
void PlaceInOrder(std::vector<Dbf_Field>& fields) {
    int offset = 1;
    for (Dbf_Field& field : fields) {
        field.offset = offset;
        offset += field.length;
    }
}

// The settled record length: the stored one when it holds the fields and the
// data area holds whole records of it, otherwise the fields' sum.
int32_t SettleRecordLength(Dbf_File& file, int64_t start, int32_t stored, int32_t needed, bool& rebuilt) {
    rebuilt = !(stored >= needed && (stored == needed || HoldsWholeRecords(file, start, stored)));
    return rebuilt ? needed : stored;
}

// Of the candidate starts, the one whose data area holds whole records and
// whose records start with deletion flags; ties go to the earlier candidate.
int64_t BestStart(Dbf_File& file, const std::vector<int64_t>& candidates, int32_t recordLength) {
    int64_t best = candidates.front();
    double bestScore = -1;
    for (int64_t start : candidates) {
        if (start > file.Length())
            continue;
        const double score = (HoldsWholeRecords(file, start, recordLength) ? 1.0 : 0.0) +
                             DeletionFlagShare(file, start, recordLength);
        if (score > bestScore) {
            best = start;
            bestScore = score;
        }
    }
    return best;
}

}  // namespace

const char* DialectName(Dialect dialect) {
    switch (dialect) {
        case Dialect::DBase3:
            return "dBASE III";
        case Dialect::DBase4:
            return "dBASE IV";
        case Dialect::Clipper:
            return "Clipper/Harbour";
        case Dialect::FoxPro2:
            return "FoxPro 2.x";
        case Dialect::VisualFoxPro:
            return "Visual FoxPro";
        case Dialect::DBase7:
            return "dBASE 7";
    }
    return "dBASE III";
}

bool HoldsWholeRecords(Dbf_File& file, int64_t start, int32_t length) {
    if (length <= 0 || start > file.Length())
        return false;
    int64_t area = file.Length() - start;
    if (area % length == 0)
        return true;
    return area % length == 1 && file.ByteAt(file.Length() - 1) == kEndOfFile;
}

double DeletionFlagShare(Dbf_File& file, int64_t start, int32_t length) {
    if (length <= 0 || start >= file.Length())
        return 0;
    const int64_t records = (file.Length() - start) / length;
    if (records <= 0)
        return 0;
    const int64_t samples = std::min<int64_t>(records, 64);
    int flags = 0;
    for (int64_t i = 0; i < samples; ++i) {
        const int64_t record = samples == records ? i : i * (records - 1) / (samples - 1);
        const int b = file.PeekByte(start + record * length);
        flags += b == ' ' || b == '*';
    }
    return double(flags) / double(samples);
}

std::optional<Dbf_DialectLayout> ReadVisualFoxProLayout(Dbf_File& file, const Dbf_Header& header) {
    // Walk the 32-byte descriptors to the terminator.
    std::vector<Dbf_FieldDescriptor> descriptors;
    int64_t terminator = -1;
    for (int i = 0; i <= kMaxFieldCount; ++i) {
        const int64_t pos = 32 + 32 * int64_t(i);
        if (pos + 32 > file.Length())
            return std::nullopt;
        const int b = file.ByteAt(pos);
        if (b == kHeaderTerminator) {
            terminator = pos;
            break;
        }
        Dbf_FieldDescriptor d;
        file.ReadAt(pos, d.bytes, sizeof d.bytes);
        if (d.bytes[11] < 0x21 || d.bytes[11] > 0x7E || d.HasEmptyName())
            return std::nullopt;
        descriptors.push_back(d);
    }
    if (terminator < 0 || descriptors.empty())
        return std::nullopt;

    const int64_t dataStart = terminator + 1 + kBacklinkSize;
    const bool storedProves = header.HeaderSize() == dataStart;
    if (!storedProves) {
        // The stored size lies. Only a table that says it is Visual FoxPro,
        // whose backlink reads as one (a path, then zeros to its end) and
        // whose records then start where the backlink ends, is taken as one.
        if (!IsVisualFoxProVersion(header.Version()) || dataStart > file.Length())
            return std::nullopt;
        const uint8_t* backlink = file.View(terminator + 1, kBacklinkSize);
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(backlink, 0, kBacklinkSize));
        if (!zero || std::any_of(zero, backlink + kBacklinkSize, [](uint8_t b) { return b != 0; }) ||
            std::any_of(backlink, zero, [](uint8_t b) { return b < 0x20 || b == 0x7F; }))
            return std::nullopt;
    }

    Dbf_DialectLayout layout;
    layout.dialect = Dialect::VisualFoxPro;
    layout.descriptorCount = int32_t(descriptors.size());
    layout.headerSize = int32_t(dataStart);
    layout.headerSizeRebuilt = !storedProves;
    for (const Dbf_FieldDescriptor& d : descriptors) {
        Dbf_Field field;
        field.name = d.RawName();
        field.type = d.Type();
        field.length = d.Length();
        field.decimals = d.DecimalCount();
        field.offset = int(LoadUInt32(d.bytes + 12) & 0x7FFFFFFF);
        field.flags = d.bytes[18];
        if ((field.flags & kAutoIncrementFlags) == kAutoIncrementFlags) {
            field.autoIncrementNext = LoadUInt32(d.bytes + 19);
            field.autoIncrementStep = d.bytes[23];
        }
        layout.fields.push_back(std::move(field));
    }
    WidenCharacterFields(layout.fields, uint16_t(header.RecordLength()));
    const int32_t needed = SumLengths(layout.fields) + 1;
    layout.recordLength =
        SettleRecordLength(file, dataStart, header.RecordLength(), needed, layout.recordLengthRebuilt);
    if (!storedProves && !HoldsWholeRecords(file, dataStart, layout.recordLength) &&
        DeletionFlagShare(file, dataStart, layout.recordLength) < 0.9)
        return std::nullopt;

    // Fields lie where their displacements say when those are sound: inside
    // the record and not overlapping; otherwise one after the other.
    std::vector<const Dbf_Field*> byOffset;
    for (const Dbf_Field& f : layout.fields)
        byOffset.push_back(&f);
    std::sort(byOffset.begin(), byOffset.end(), [](auto a, auto b) { return a->offset < b->offset; });
    bool sound = true;
    int64_t end = 1;
    for (const Dbf_Field* f : byOffset) {
        sound = sound && f->offset >= end && int64_t(f->offset) + f->length <= layout.recordLength;
        end = int64_t(f->offset) + f->length;
    }
    if (!sound)
        PlaceInOrder(layout.fields);
    FinishFields(layout);
    return layout;
}

std::optional<Dbf_DialectLayout> ReadDBase7Layout(Dbf_File& file, const Dbf_Header& header) {
    std::vector<Dbf_Field> fields;
    int64_t terminator = -1;
    for (int i = 0; i <= kMaxFieldCount; ++i) {
        const int64_t pos = kDBase7HeaderSize + kDBase7DescriptorSize * int64_t(i);
        if (pos + 1 > file.Length())
            return std::nullopt;
        if (file.ByteAt(pos) == kHeaderTerminator && i > 0) {
            terminator = pos;
            break;
        }
        if (pos + kDBase7DescriptorSize > file.Length())
            return std::nullopt;
        uint8_t bytes[kDBase7DescriptorSize];
        file.ReadAt(pos, bytes, sizeof bytes);
        const uint8_t* d = bytes;
        // A name of printable bytes, zero-padded to 32; a type letter after it.
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(d, 0, 32));
        if (!zero || zero == d || std::any_of(d, zero, [](uint8_t b) { return b < 0x20 || b == 0x7F; }) ||
            std::any_of(zero, d + 32, [](uint8_t b) { return b != 0; }))
            return std::nullopt;
        const uint8_t type = d[32];
        if (!((type >= 'A' && type <= 'Z') || type == '+' || type == '@' || type == '0'))
            return std::nullopt;
        Dbf_Field field;
        field.name = NameUpToZero(d, 32);
        field.type = char(type);
        field.length = d[33];
        field.decimals = d[34];
        if (field.type == '+')
            field.autoIncrementNext = LoadUInt32(d + 40);
        fields.push_back(std::move(field));
    }
    if (terminator < 0)
        return std::nullopt;

    Dbf_DialectLayout layout;
    layout.dialect = Dialect::DBase7;
    layout.descriptorCount = int32_t(fields.size());
    layout.fields = std::move(fields);
    WidenCharacterFields(layout.fields, uint16_t(header.RecordLength()));
    PlaceInOrder(layout.fields);
    const int32_t needed = SumLengths(layout.fields) + 1;
    const int32_t storedLength = header.RecordLength();

    // Records start at the stored header size when the data area there holds
    // whole records; the field-properties area between the terminator and
    // the records is of any size. Otherwise at the terminator plus an empty
    // or a standard-size properties area.
    const int64_t stored = header.HeaderSize();
    const int32_t guessLength = storedLength >= needed ? storedLength : needed;
    if (stored > terminator && HoldsWholeRecords(file, stored, guessLength)) {
        layout.headerSize = int32_t(stored);
    } else {
        layout.headerSize =
            int32_t(BestStart(file, {terminator + 1, terminator + 1 + kDBase7PropertiesSize}, guessLength));
        layout.headerSizeRebuilt = layout.headerSize != stored;
    }
    layout.recordLength =
        SettleRecordLength(file, layout.headerSize, storedLength, needed, layout.recordLengthRebuilt);
    if (layout.headerSize > terminator + 1 && layout.headerSize <= file.Length()) {
        std::string area(size_t(layout.headerSize - terminator - 1), '\0');
        file.ReadAt(terminator + 1, reinterpret_cast<uint8_t*>(area.data()), area.size());
        if (FieldPropertiesSound(area))
            layout.fieldProperties = std::move(area);
    }
    char driver[32];
    file.ReadAt(32, driver, sizeof driver);
    layout.driverName.assign(driver, strnlen(driver, sizeof driver));
    FinishFields(layout);
    return layout;
}

int ReadStoredClassicLayout(Dbf_File& file, const Dbf_Header& header,
                            std::vector<Dbf_FieldDescriptor>& descriptors) {
    descriptors.clear();
    const int32_t headerSize = header.HeaderSize();
    const int32_t recordLength = header.RecordLength();
    if (headerSize < 64 || recordLength < 2 || (headerSize - 32) % 32 > 2)
        return 0;
    const int count = (headerSize - 32) / 32;
    if (count > kMaxFieldCount || !HoldsWholeRecords(file, headerSize, recordLength))
        return 0;
    // Only a header the rules would believe but for those two bytes: one
    // that claims records, and no more than the file holds.
    const int64_t records = (file.Length() - headerSize) / recordLength;
    if (header.RecordCount() <= 0 || header.RecordCount() > records)
        return 0;
    int32_t sum = 1;
    for (int i = 0; i < count; ++i) {
        Dbf_FieldDescriptor d;
        if (file.ReadAt(32 + 32 * int64_t(i), d.bytes, sizeof d.bytes) != sizeof d.bytes ||
            d.HasEmptyName() || d.bytes[11] < 0x21 || d.bytes[11] > 0x7E)
            return 0;
        sum += d.Length();
        descriptors.push_back(d);
    }
    if (sum != recordLength) {
        descriptors.clear();
        return 0;
    }
    return count;
}

Dialect DialectOfClassicLayout(const Dbf_Header& header, int32_t headerSize,
                               const Dbf_FieldDescriptor* descriptors, int count) {
    const uint8_t version = header.Version();
    bool foxProTypes = false;
    bool harbourTypes = false;
    for (int i = 0; i < count; ++i) {
        const char type = descriptors[i].Type();
        const int length = descriptors[i].Length();
        foxProTypes =
            foxProTypes || type == 'V' || type == 'Q' || type == '0' || (type == 'B' && length == 8);
        harbourTypes = harbourTypes || type == '+' || type == '=' || type == '@' || type == '^';
    }
    if (IsVisualFoxProVersion(version) || foxProTypes)
        return Dialect::VisualFoxPro;
    if (version == 0xF5 || version == 0xFB)
        return Dialect::FoxPro2;
    if (headerSize == 32 * count + 34 || harbourTypes)
        return Dialect::Clipper;
    if (version == 0x8B || version == 0xCB || version == 0x7B)
        return Dialect::DBase4;
    return Dialect::DBase3;
}

int32_t ClipperRecordLength(const Dbf_FieldDescriptor* descriptors, int count) {
    int32_t wide = 1;
    for (int i = 0; i < count; ++i)
        wide += descriptors[i].Length() +
                (descriptors[i].Type() == 'C' ? 256 * descriptors[i].DecimalCount() : 0);
    return wide;
}

Dbf_DialectLayout PlaceClassicFields(Dialect dialect, const Dbf_FieldDescriptor* descriptors, int count,
                                     int32_t recordLength) {
    Dbf_DialectLayout layout;
    layout.dialect = dialect;
    layout.descriptorCount = count;
    int32_t plain = 1;
    for (int i = 0; i < count; ++i)
        plain += descriptors[i].Length();
    const int32_t wide = ClipperRecordLength(descriptors, count);
    const bool wideCharacters = wide != plain && wide == recordLength && plain != recordLength;
    for (int i = 0; i < count; ++i) {
        const Dbf_FieldDescriptor& d = descriptors[i];
        Dbf_Field field;
        field.name = d.RawName();
        field.type = d.Type();
        field.length = d.Length();
        field.decimals = d.DecimalCount();
        if (wideCharacters && field.type == 'C') {
            field.length += 256 * field.decimals;
            field.decimals = 0;
        }
        // Field flags mean something only in FoxPro tables; elsewhere the
        // byte is often left as random memory.
        if (dialect == Dialect::VisualFoxPro)
            field.flags = d.bytes[18];
        if ((field.flags & kAutoIncrementFlags) == kAutoIncrementFlags) {
            field.autoIncrementNext = LoadUInt32(d.bytes + 19);
            field.autoIncrementStep = d.bytes[23];
        }
        layout.fields.push_back(std::move(field));
    }
    PlaceInOrder(layout.fields);
    FinishFields(layout);
    return layout;
}

const char* MemoExtension(Dialect dialect) {
    return dialect == Dialect::FoxPro2 || dialect == Dialect::VisualFoxPro ? ".FPT" : ".DBT";
}

}  // namespace dbf
