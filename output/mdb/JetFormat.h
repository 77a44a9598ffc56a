// Constants and byte helpers of the Access 2000-2003 (Jet 4) database format.
//
// A database is a sequence of 4096-byte pages; page N starts at byte N * 4096.
// Byte 0 of every page is its type, byte 1 is always 0x01:
//   0x00  database definition page (page 0 only)
//   0x01  data page: table rows, usage-map rows, long-value rows, page 1
//   0x02  table definition (TDEF), continued on further 0x02 pages
//   0x04  index leaf page
//   0x05  usage bitmap page (target of a reference usage map)
// Page 1 holds the global usage map, page 2 the definition of MSysObjects.
//
// Numbers are little-endian, except inside index keys (big-endian). A row is
// addressed by a "page-row" pointer: (page << 8) | row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace output::mdb {

using ByteString = std::vector<uint8_t>;

constexpr size_t kPageSize = 4096;
// Jet 4 files may not reach 2 GB.
constexpr uint64_t kMaxFileBytes = uint64_t(1) << 31;

enum PageType : uint8_t {
    kPageData = 0x01,
    kPageTableDefinition = 0x02,
    kPageIndexLeaf = 0x04,
    kPageUsageBitmap = 0x05,
};

// Column type codes.
enum class JetType : uint8_t {
    Boolean = 0x01,
    Byte = 0x02,
    Integer = 0x03,
    Long = 0x04,
    Currency = 0x05,  // signed 64-bit count of ten-thousandths
    Double = 0x07,
    DateTime = 0x08,
    Binary = 0x09,
    Text = 0x0A,
    Ole = 0x0B,
    Memo = 0x0C,
};

// Bytes a fixed-size value takes in a row; 0 for Boolean (its value is the
// null-mask bit) and for variable-length types.
inline size_t FixedSize(JetType type) {
    switch (type) {
        case JetType::Byte:
            return 1;
        case JetType::Integer:
            return 2;
        case JetType::Long:
            return 4;
        case JetType::Currency:
        case JetType::Double:
        case JetType::DateTime:
            return 8;
        default:
            return 0;
    }
}

inline bool IsVariable(JetType type) {
    return type == JetType::Binary || type == JetType::Text || type == JetType::Ole || type == JetType::Memo;
}

inline bool IsLongValue(JetType type) {
    return type == JetType::Ole || type == JetType::Memo;
}

// The value found at offset 12 of every table definition and in every column
// descriptor; the format gives it no meaning.
constexpr uint32_t kDefinitionMagic = 0x659;
// Sort order "General" (LCID 1033), version 0.
constexpr uint16_t kGeneralSortOrder = 1033;

// Data page header: type, 0x01, free bytes (u16), owner (u32), 0 (u32), row count (u16).
constexpr size_t kDataPageHeader = 14;
constexpr size_t kDataPageSpace = kPageSize - kDataPageHeader;  // rows and their 2-byte offsets
constexpr int kMaxRowsPerPage = 255;
// Longest data row any reader or Access takes; long-value rows may reach 4076.
constexpr size_t kMaxRowBytes = 4060;
constexpr size_t kMaxLongValueRowBytes = 4076;
// A chained long value stores, per row, the next row's pointer and this many bytes.
constexpr size_t kLongValueChunk = kMaxLongValueRowBytes - 4;
// Owner field of long-value pages: "LVAL".
constexpr uint32_t kLongValueOwner = 0x4C41564C;

inline uint32_t PageRow(uint32_t page, uint32_t row) {
    return (page << 8) | (row & 0xFF);
}

inline void Put16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> (8 * i));
}
inline void Put64(uint8_t* at, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        at[i] = uint8_t(v >> (8 * i));
}
inline void PutDouble(uint8_t* at, double v) {
    std::memcpy(at, &v, 8);
}  // the host is little-endian
inline uint32_t Get32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline void Append8(ByteString& out, uint8_t v) {
    out.push_back(v);
}
inline void Append16(ByteString& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Append32(ByteString& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
inline void AppendBytes(ByteString& out, const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + n);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "doubles are stored as the host holds them");

}  // namespace output::mdb
