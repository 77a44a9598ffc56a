/*
 * Implements fluent builders for dBASE tables and memo files. TableBuilder only collects field
 * specs, records and layout settings; Build computes the header size and record length from them
 * and writes everything in one pass, so the setters may come in any order before Build.
 * MemoBuilder and FptBuilder instead grow their byte buffer on each add and rewrite the
 * next-free-block number in their header each time, so Build returns the current bytes at any
 * point. PutInt16 and PutInt32 write little-endian and throw std::out_of_range rather than grow
 * the buffer.
 */
#include "TableBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace testing_support {

TableBuilder& TableBuilder::Field(std::string name, char type, uint8_t length, uint8_t decimals) {
    m_fields.push_back(FieldSpec{std::move(name), type, length, decimals});
    return *this;
}

TableBuilder& TableBuilder::FlaggedField(std::string name, char type, uint8_t length, uint8_t flags,
                                         uint8_t decimals) {
    m_fields.push_back(FieldSpec{std::move(name), type, length, decimals, flags});
    return *this;
}

TableBuilder& TableBuilder::WideCharacterField(std::string name, int width) {
    // The width's low byte becomes the length and its high byte the decimal count: a width of 300
    // stores length 44 and decimals 1, while width keeps 300 for the record.
    m_fields.push_back(FieldSpec{std::move(name), 'C', uint8_t(width & 0xFF), uint8_t(width >> 8), 0, width});
    return *this;
}

namespace {
// A zero width means the field occupies its length.
int WidthOf(const FieldSpec& f) {
    return f.width ? f.width : f.length;
}
}  // namespace

int TableBuilder::RecordLength() const {
    // Starts at 1 for the deletion-flag byte that leads each record.
    int length = 1;
    for (const FieldSpec& f : m_fields)
        length += WidthOf(f);
    return length;
}

int TableBuilder::BuiltHeaderSize() const {
    const int n = int(m_fields.size());
    switch (m_layout) {
        case BuiltLayout::Clipper:
            // One byte more than dBASE III, for the pad after the terminator; the pad stays zero
            // because Build zero-fills the buffer.
            return 32 * n + 34;
        case BuiltLayout::VisualFoxPro:
            // 32n + 33 plus the 263-byte backlink, so one field gives 328.
            return 32 * n + 296;
        case BuiltLayout::DBase7:
            // The 68-byte main header, 48 bytes per descriptor, the terminator, then the
            // properties area: two fields with no properties give 165.
            return 68 + 48 * n + 1 + m_propertiesArea;
        case BuiltLayout::DBase3:
            break;
    }
    return HeaderSize(n);
}

TableBuilder& TableBuilder::Layout(BuiltLayout layout) {
    m_layout = layout;
    return *this;
}

TableBuilder& TableBuilder::LanguageDriver(uint8_t id) {
    m_languageDriver = id;
    return *this;
}

TableBuilder& TableBuilder::PropertiesArea(int bytes) {
    m_propertiesArea = bytes;
    return *this;
}

TableBuilder& TableBuilder::RawRecord(std::string bytes) {
    m_records.push_back(std::move(bytes));
    return *this;
}

TableBuilder& TableBuilder::Record(std::vector<std::string> values, char deletionFlag) {
    std::string record(1, deletionFlag);
    for (size_t i = 0; i < m_fields.size(); ++i) {
        // Missing values become empty strings and are padded to blanks; longer values are cut to
        // the field's width.
        std::string value = i < values.size() ? values[i] : std::string();
        value.resize(size_t(WidthOf(m_fields[i])), ' ');
        record += value;
    }
    m_records.push_back(std::move(record));
    return *this;
}

TableBuilder& TableBuilder::Version(uint8_t version) {
    m_version = version;
    return *this;
}

TableBuilder& TableBuilder::WithoutEndOfFile() {
    m_endOfFile = false;
    return *this;
}

Bytes TableBuilder::Build() const {
    const int fieldCount = int(m_fields.size());
    // Starts zero-filled at the full header size, so any header byte not set below stays zero.
    Bytes bytes(size_t(BuiltHeaderSize()), 0);
    bytes[0] = m_version;
    bytes[1] = 124;  // 2024-06-15
    bytes[2] = 6;
    bytes[3] = 15;
    // Counts every stored record, raw ones included.
    PutInt32(bytes, 4, int32_t(m_records.size()));
    PutInt16(bytes, 8, int16_t(BuiltHeaderSize()));
    // Computed from the field widths alone, so a raw record of another length does not change it.
    PutInt16(bytes, 10, int16_t(RecordLength()));
    bytes[29] = m_languageDriver;
    if (m_layout == BuiltLayout::DBase7) {
        const std::string driver = "DBWINUS0";
        std::copy(driver.begin(), driver.end(), bytes.begin() + 32);
        for (int i = 0; i < fieldCount; ++i) {
            const FieldSpec& f = m_fields[size_t(i)];
            const size_t at = 68 + 48 * size_t(i);
            // Names are cut to 31 bytes so that they stay before the type byte at offset 32.
            std::copy_n(f.name.begin(), std::min<size_t>(f.name.size(), 31), bytes.begin() + ptrdiff_t(at));
            bytes[at + 32] = uint8_t(f.type);
            bytes[at + 33] = f.length;
            bytes[at + 34] = f.decimals;
        }
        // The terminator follows the last descriptor, and any properties area after it stays zero
        // up to BuiltHeaderSize.
        bytes[68 + 48 * size_t(fieldCount)] = 0x0D;
    } else {
        int displacement = 1;
        for (int i = 0; i < fieldCount; ++i) {
            const FieldSpec& f = m_fields[size_t(i)];
            const size_t at = 32 + 32 * size_t(i);
            // A long name runs on into the type byte, as damaged tables have it.
            std::copy_n(f.name.begin(), std::min<size_t>(f.name.size(), 16), bytes.begin() + ptrdiff_t(at));
            // A name of 12 to 16 bytes has already filled the type byte, so the type is written
            // only for names that leave it free.
            if (f.name.size() <= 11)
                bytes[at + 11] = uint8_t(f.type);
            if (m_layout == BuiltLayout::VisualFoxPro)
                PutInt32(bytes, at + 12, displacement);
            bytes[at + 16] = f.length;
            bytes[at + 17] = f.decimals;
            bytes[at + 18] = f.flags;
            displacement += WidthOf(f);
        }
        // In the Clipper and Visual FoxPro layouts, the bytes after the terminator stay zero.
        bytes[32 + 32 * size_t(fieldCount)] = 0x0D;
    }
    for (const std::string& record : m_records)
        bytes.insert(bytes.end(), record.begin(), record.end());
    if (m_endOfFile)
        bytes.push_back(0x1A);
    return bytes;
}

std::string RightAligned(const std::string& text, size_t width) {
    // Text as wide as the field or wider keeps its first width characters.
    if (text.size() >= width)
        return text.substr(0, width);
    return std::string(width - text.size(), ' ') + text;
}

MemoBuilder::MemoBuilder() : m_bytes(512, 0) {
    // Next free block, as dBASE writes it; the engine never reads block 0.
    m_bytes[0] = 1;
}

FptBuilder::FptBuilder(int blockSize) : m_blockSize(blockSize), m_bytes(512, 0) {
    // The block size goes big-endian into bytes 6 and 7; bytes 0-3 stay zero until the first Add
    // fills them.
    m_bytes[6] = uint8_t(blockSize >> 8);
    m_bytes[7] = uint8_t(blockSize);
}

int FptBuilder::Add(const std::string& data, uint32_t type) {
    // Pads to the next block boundary first, so each memo starts on one: with 64-byte blocks, a
    // 530-byte file grows to 576 and the memo gets block 9.
    m_bytes.resize((m_bytes.size() + size_t(m_blockSize) - 1) / size_t(m_blockSize) * size_t(m_blockSize), 0);
    const int block = int(m_bytes.size() / size_t(m_blockSize));
    for (uint32_t v : {type, uint32_t(data.size())})
        for (int i = 3; i >= 0; --i)
            m_bytes.push_back(uint8_t(v >> (8 * i)));
    m_bytes.insert(m_bytes.end(), data.begin(), data.end());
    // The last memo may end partway through a block, so the block count is rounded up before it is
    // stored big-endian in bytes 0-3.
    const size_t next = (m_bytes.size() + size_t(m_blockSize) - 1) / size_t(m_blockSize);
    for (int i = 0; i < 4; ++i)
        m_bytes[size_t(i)] = uint8_t(next >> (8 * (3 - i)));
    return block;
}

int MemoBuilder::NextBlock() {
    // Rounds the file up to a whole block, which also pads the bytes left by a preceding AddRaw.
    // The block after it is where the next memo starts.
    m_bytes.resize((m_bytes.size() + 511) / 512 * 512, 0);
    return int(m_bytes.size() / 512);
}

int MemoBuilder::AddPlain(const std::string& text) {
    int block = NextBlock();
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0x1A);
    m_bytes.push_back(0x1A);
    m_bytes.resize((m_bytes.size() + 511) / 512 * 512, 0);
    // The first four bytes of block 0 hold the next free block, little-endian here, unlike the FPT
    // header.
    PutInt32(m_bytes, 0, int32_t(m_bytes.size() / 512));
    return block;
}

int MemoBuilder::AddPrefixed(const std::string& text) {
    int block = NextBlock();
    Bytes header = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
    PutInt32(header, 4, int32_t(text.size() + 8));
    m_bytes.insert(m_bytes.end(), header.begin(), header.end());
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.resize((m_bytes.size() + 511) / 512 * 512, 0);
    PutInt32(m_bytes, 0, int32_t(m_bytes.size() / 512));
    return block;
}

int MemoBuilder::AddRaw(const Bytes& raw) {
    int block = NextBlock();
    // AddRaw neither pads nor updates the next-free-block number, so the header still names the
    // block this memo occupies.
    m_bytes.insert(m_bytes.end(), raw.begin(), raw.end());
    return block;
}

void PutInt16(Bytes& bytes, size_t offset, int16_t value) {
    if (bytes.size() < offset + 2)
        throw std::out_of_range("PutInt16 past the end");
    // Casting through uint16_t keeps the two's-complement bits, so negative values store their
    // usual low and high bytes.
    bytes[offset] = uint8_t(uint16_t(value));
    bytes[offset + 1] = uint8_t(uint16_t(value) >> 8);
}

void PutInt32(Bytes& bytes, size_t offset, int32_t value) {
    if (bytes.size() < offset + 4)
        throw std::out_of_range("PutInt32 past the end");
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
}

std::string LittleEndian(uint64_t value, int bytes) {
    std::string out;
    // Low byte first, one byte per step for the requested count.
    for (int i = 0; i < bytes; ++i)
        out += char(uint8_t(value >> (8 * i)));
    return out;
}

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace testing_support
