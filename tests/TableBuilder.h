// Builds dBASE tables and memo files in memory from a compact description,
// so each test states the damage it needs instead of shipping binary blobs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

struct FieldSpec {
    std::string name;  // up to 11 bytes are stored; more run into the type byte
    char type = 'C';
    uint8_t length = 10;
    uint8_t decimals = 0;
};

class TableBuilder {
public:
    TableBuilder& Field(std::string name, char type, uint8_t length, uint8_t decimals = 0);
    // One record; each value is stored left-aligned and blank-padded (or cut)
    // to its field's length. Fewer values than fields leave blanks.
    TableBuilder& Record(std::vector<std::string> values, char deletionFlag = ' ');
    TableBuilder& Version(uint8_t version);
    // Without the final 0x1A byte.
    TableBuilder& WithoutEndOfFile();

    // A sound table: header counts that match the records, descriptors, the
    // 0x0D terminator, the records and (unless asked not to) 0x1A.
    Bytes Build() const;

    static int HeaderSize(int fieldCount) { return 32 * fieldCount + 33; }
    int RecordLength() const;

private:
    std::vector<FieldSpec> m_fields;
    std::vector<std::string> m_records;  // stored bytes, deletion flag included
    uint8_t m_version = 0x03;
    bool m_endOfFile = true;
};

// Right-aligns text in a field of the given width, as numeric fields are stored.
std::string RightAligned(const std::string& text, size_t width);

// A memo file of 512-byte blocks; block 0 is the file's own header.
class MemoBuilder {
public:
    MemoBuilder();
    // dBASE III layout: the text, then 0x1A 0x1A, padded to a block boundary.
    int AddPlain(const std::string& text);
    // dBASE IV layout: FF FF 08 00, the length of text + 8, the text.
    int AddPrefixed(const std::string& text);
    // Raw bytes at the next block boundary, unpadded at the end of the file.
    int AddRaw(const Bytes& bytes);
    const Bytes& Build() const { return m_bytes; }

private:
    int NextBlock();
    Bytes m_bytes;
};

// Little-endian stores into a byte buffer, for damaging a built table.
void PutInt16(Bytes& bytes, size_t offset, int16_t value);
void PutInt32(Bytes& bytes, size_t offset, int32_t value);

Bytes ToBytes(const std::string& text);

}  // namespace testing_support
