// Table definitions (TDEF, page type 0x02).
//
// The definition is one byte string that starts on its first page and runs on
// over continuation pages: the first page holds the first 4096 bytes, each
// continuation page "02 01 <u16 free> <u32 next>" and the next 4088 bytes.
// Byte 4 of every page names the next page (0 on the last).
//
//   0   02 01, u16 free bytes - 8, u32 next page
//   8   u32 length of the whole string (continuation headers not counted)
//   12  u32 0x659
//   16  u32 rows in the table
//   20  u32 last AutoNumber (0), 24 u8 1, 25..39 zeros
//   40  u8 table type: 0x4E user table, 0x53 system table
//   41  u16 column count (also counting deleted ones), 43 u16 variable
//       columns, 45 u16 columns, 47 u32 logical indexes, 51 u32 real indexes
//   55  u32 page-row of the owned-pages usage map, 59 u32 of the free-space map
//   63  per real index 12 bytes: u32 0, u32 distinct keys, u32 0
//       per column a 25-byte descriptor (see ColumnDefinition)
//       per column its name: u16 byte length, UTF-16LE
//       per real index 52 bytes, per logical index 28 bytes, their names
//       per Memo/OLE column: u16 column number, u32 owned map, u32 free map
//       FF FF
#pragma once

#include <string>

#include "JetFormat.h"

namespace output::mdb {

enum ColumnFlags : uint8_t {
    kColumnFixed = 0x01,
    kColumnUpdatable = 0x02,   // set on every column
    kColumnSystem = 0x10,      // seen on the columns of the system tables
    kColumnSecurityId = 0x20,  // seen on the system tables' security-id columns
};

// Column descriptor, 25 bytes:
//   0 type, 1 u32 0x659, 5 u16 column number, 7 u16 index into the row's
//   variable-offset table (fixed columns: variable columns before it),
//   9 u16 column number again (0 in the system tables), 11 u16 sort order and
//   u8 0, u8 sort version (09 04 00 00), 15 flags, 16 extra flags (0x01 =
//   Unicode compression), 17 u32 0, 21 u16 offset in the fixed area, 23 u16
//   length (Text: 2 per character; Memo/OLE 0; Boolean 1).
struct ColumnDefinition {
    std::u16string name;
    JetType type = JetType::Text;
    uint16_t number = 0;
    uint16_t variableIndex = 0;
    uint16_t secondNumber = 0;
    uint16_t fixedOffset = 0;
    uint16_t length = 0;
    uint8_t flags = kColumnUpdatable;
    bool compressible = false;
};

struct RealIndexDefinition {
    std::vector<uint16_t> columns;  // ascending keys, at most 10
    uint32_t usageMap = 0;          // page-row of its usage map
    uint32_t rootPage = 0;
    uint8_t flags = 0;  // 0x01 unique, 0x02 ignore nulls, 0x08 required, 0x80 always
    uint32_t distinctKeys = 0;
};

struct LogicalIndexDefinition {
    std::u16string name;
    uint32_t number = 0;
    uint32_t realIndex = 0;
    uint8_t kind = 0;  // 1 primary key, 0 other
};

struct LongValueMaps {
    uint16_t column = 0;
    uint32_t ownedMap = 0;  // page-rows
    uint32_t freeMap = 0;
};

struct TableDefinition {
    uint8_t tableType = 0x4E;
    uint32_t rowCount = 0;
    uint32_t ownedMap = 0;  // page-rows
    uint32_t freeMap = 0;
    std::vector<ColumnDefinition> columns;  // in stored order
    std::vector<RealIndexDefinition> realIndexes;
    std::vector<LogicalIndexDefinition> logicalIndexes;  // in stored order
    std::vector<LongValueMaps> longValues;               // in stored order
};

ByteString SerializeDefinition(const TableDefinition& definition);
// Pages a definition string of this length takes.
size_t DefinitionPageCount(size_t length);
// Writes the definition over its pages: pageNumbers[0] is the first.
void PaginateDefinition(const ByteString& definition, const std::vector<uint32_t>& pageNumbers,
                        std::vector<ByteString>& pages);

}  // namespace output::mdb
