#include "TableBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace testing_support {

TableBuilder& TableBuilder::Field(std::string name, char type, uint8_t length, uint8_t decimals) {
    m_fields.push_back(FieldSpec{std::move(name), type, length, decimals});
    return *this;
}

int TableBuilder::RecordLength() const {
    int length = 1;
    for (const FieldSpec& f : m_fields)
        length += f.length;
    return length;
}

TableBuilder& TableBuilder::Record(std::vector<std::string> values, char deletionFlag) {
    std::string record(1, deletionFlag);
    for (size_t i = 0; i < m_fields.size(); ++i) {
        std::string value = i < values.size() ? values[i] : std::string();
        value.resize(m_fields[i].length, ' ');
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
    Bytes bytes(size_t(HeaderSize(fieldCount)), 0);
    bytes[0] = m_version;
    bytes[1] = 124;  // 2024-06-15
    bytes[2] = 6;
    bytes[3] = 15;
    PutInt32(bytes, 4, int32_t(m_records.size()));
    PutInt16(bytes, 8, int16_t(HeaderSize(fieldCount)));
    PutInt16(bytes, 10, int16_t(RecordLength()));
    for (int i = 0; i < fieldCount; ++i) {
        const FieldSpec& f = m_fields[size_t(i)];
        const size_t at = 32 + 32 * size_t(i);
        // A long name runs on into the type byte, as damaged tables have it.
        std::copy_n(f.name.begin(), std::min<size_t>(f.name.size(), 16), bytes.begin() + ptrdiff_t(at));
        if (f.name.size() <= 11)
            bytes[at + 11] = uint8_t(f.type);
        bytes[at + 16] = f.length;
        bytes[at + 17] = f.decimals;
    }
    bytes[32 + 32 * size_t(fieldCount)] = 0x0D;
    for (const std::string& record : m_records)
        bytes.insert(bytes.end(), record.begin(), record.end());
    if (m_endOfFile)
        bytes.push_back(0x1A);
    return bytes;
}

std::string RightAligned(const std::string& text, size_t width) {
    if (text.size() >= width)
        return text.substr(0, width);
    return std::string(width - text.size(), ' ') + text;
}

MemoBuilder::MemoBuilder() : m_bytes(512, 0) {
    // Next free block, as dBASE writes it; the engine never reads block 0.
    m_bytes[0] = 1;
}

int MemoBuilder::NextBlock() {
    m_bytes.resize((m_bytes.size() + 511) / 512 * 512, 0);
    return int(m_bytes.size() / 512);
}

int MemoBuilder::AddPlain(const std::string& text) {
    int block = NextBlock();
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    m_bytes.push_back(0x1A);
    m_bytes.push_back(0x1A);
    m_bytes.resize((m_bytes.size() + 511) / 512 * 512, 0);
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
    m_bytes.insert(m_bytes.end(), raw.begin(), raw.end());
    return block;
}

void PutInt16(Bytes& bytes, size_t offset, int16_t value) {
    if (bytes.size() < offset + 2)
        throw std::out_of_range("PutInt16 past the end");
    bytes[offset] = uint8_t(uint16_t(value));
    bytes[offset + 1] = uint8_t(uint16_t(value) >> 8);
}

void PutInt32(Bytes& bytes, size_t offset, int32_t value) {
    if (bytes.size() < offset + 4)
        throw std::out_of_range("PutInt32 past the end");
    for (int i = 0; i < 4; ++i)
        bytes[offset + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
}

Bytes ToBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace testing_support
