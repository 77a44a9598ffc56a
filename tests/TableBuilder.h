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
    uint8_t flags = 0;  // FoxPro field flags (descriptor byte 18)
    int width = 0;      // bytes in the record when other than length (a Clipper field above 255)
};

// The header layout a table is built in.
enum class BuiltLayout {
    DBase3,        // header 32n + 33
    Clipper,       // header 32n + 34: a zero pad byte after the terminator
    VisualFoxPro,  // header 32n + 296: a 263-byte backlink; displacements in the descriptors
    DBase7,        // 68-byte header, 48-byte descriptors, then the properties area
};

class TableBuilder {
public:
    TableBuilder& Field(std::string name, char type, uint8_t length, uint8_t decimals = 0);
    // A field with FoxPro flags (0x02 nullable, 0x04 binary, 0x05 for _NullFlags).
    TableBuilder& FlaggedField(std::string name, char type, uint8_t length, uint8_t flags,
                               uint8_t decimals = 0);
    // A Clipper character field wider than 255 bytes: the high byte of its
    // width is stored as the decimal count.
    TableBuilder& WideCharacterField(std::string name, int width);
    // One record; each value is stored left-aligned and blank-padded (or cut)
    // to its field's length. Fewer values than fields leave blanks.
    TableBuilder& Record(std::vector<std::string> values, char deletionFlag = ' ');
    TableBuilder& Version(uint8_t version);
    TableBuilder& Layout(BuiltLayout layout);
    // The language driver byte (29).
    TableBuilder& LanguageDriver(uint8_t id);
    // Bytes of the dBASE 7 field-properties area after the terminator.
    TableBuilder& PropertiesArea(int bytes);
    // The record's bytes exactly as given (deletion flag included).
    TableBuilder& RawRecord(std::string bytes);
    // Without the final 0x1A byte.
    TableBuilder& WithoutEndOfFile();

    // A sound table: header counts that match the records, descriptors, the
    // 0x0D terminator, the records and (unless asked not to) 0x1A.
    Bytes Build() const;

    static int HeaderSize(int fieldCount) { return 32 * fieldCount + 33; }
    // The header size Build writes for this layout.
    int BuiltHeaderSize() const;
    int RecordLength() const;

private:
    std::vector<FieldSpec> m_fields;
    std::vector<std::string> m_records;  // stored bytes, deletion flag included
    uint8_t m_version = 0x03;
    bool m_endOfFile = true;
    BuiltLayout m_layout = BuiltLayout::DBase3;
    uint8_t m_languageDriver = 0;
    int m_propertiesArea = 0;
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

// A FoxPro memo file (.FPT): a 512-byte header with the next free block and
// the block size (both big-endian), then each memo at a block boundary:
// type and length as big-endian 32-bit numbers, then the bytes.
class FptBuilder {
public:
    explicit FptBuilder(int blockSize = 64);
    // Returns the memo's block number. type 1 is text, 0 a picture.
    int Add(const std::string& bytes, uint32_t type = 1);
    const Bytes& Build() const { return m_bytes; }

private:
    int m_blockSize;
    Bytes m_bytes;
};

// Little-endian stores into a byte buffer, for damaging a built table.
void PutInt16(Bytes& bytes, size_t offset, int16_t value);
void PutInt32(Bytes& bytes, size_t offset, int32_t value);
// The little-endian bytes of a number, as a binary field stores it.
std::string LittleEndian(uint64_t value, int bytes);

Bytes ToBytes(const std::string& text);

}  // namespace testing_support
