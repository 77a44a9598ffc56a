// On-disk records of a dBASE table.
//
// Table file:
//   0            32 bytes        main header (Dbf_Header)
//   32           32 per field    field descriptors (Dbf_FieldDescriptor)
//   32 + 32n     1               header terminator 0x0D
//   header size  record length   records, back to back; byte 0 of each is the
//                                deletion flag, then the fields in order
//   last byte    1               end-of-file mark 0x1A (often missing)
//
// All numbers are little-endian. The engine reads the header's counts as
// signed values on purpose: a header size or record length of 0x8000 or more
// is treated as damage, not as a 32 KiB header.
//
// That is the dBASE III layout. The other dialects differ from it in where
// the records start (Clipper's pad byte, FoxPro's 263-byte backlink, dBASE
// 7's 68-byte header and 48-byte descriptors): see Dbf_Dialect.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace dbf {

inline int32_t LoadInt32(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(v);
}

inline int16_t LoadInt16(const uint8_t* p) {
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

struct Dbf_Header {
    uint8_t bytes[32] = {};

    uint8_t Version() const { return bytes[0]; }
    int32_t RecordCount() const { return LoadInt32(bytes + 4); }
    int16_t HeaderSize() const { return LoadInt16(bytes + 8); }
    int16_t RecordLength() const { return LoadInt16(bytes + 10); }
};
static_assert(sizeof(Dbf_Header) == 32, "main header is 32 bytes on disk");

struct Dbf_FieldDescriptor {
    uint8_t bytes[32] = {};

    static constexpr int kTypeOffset = 11;
    static constexpr int kLengthOffset = 16;
    static constexpr int kDecimalOffset = 17;

    char Type() const { return char(bytes[kTypeOffset]); }
    uint8_t Length() const { return bytes[kLengthOffset]; }
    uint8_t DecimalCount() const { return bytes[kDecimalOffset]; }

    static constexpr size_t kNameBytes = 11;

    // The stored name bytes: from byte 0 up to the first zero byte within the
    // name's 11 bytes. A name of all 11 bytes (DESCRIPTION) has no zero after
    // it; the type letter that follows is not part of it, as every reader of
    // the format takes it.
    std::string RawName() const {
        const void* zero = std::memchr(bytes, 0, kNameBytes);
        size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) : kNameBytes;
        return std::string(reinterpret_cast<const char*>(bytes), n);
    }
    bool HasEmptyName() const { return bytes[0] == 0; }
};
static_assert(sizeof(Dbf_FieldDescriptor) == 32, "field descriptor is 32 bytes on disk");

constexpr int kMaxFieldCount = 255;
// Visual FoxPro's backlink after the terminator: the path of the table's
// database container, zero-padded.
constexpr int kBacklinkSize = 263;

// Fields a header of this size has room for: a 32-byte main header, 32 bytes
// per field and the terminator.
constexpr int32_t FieldCountForHeaderSize(int32_t headerSize) {
    return (headerSize - 33) / 32;
}
constexpr int64_t kMemoBlockSize = 512;
// The most bytes one memo is read to. A memo without an end mark (or with a
// length beyond this) is cut here, so a damaged or sparse memo file cannot
// take the reader's memory and time; each cut is counted and reported. An
// Access Memo value holds at most 16,777,215 bytes, and text stored a byte
// per character takes two more (its FF FE mark), so a memo of such text (any
// single-byte code page's Latin text) is saved whole in either kind.
constexpr int64_t kMemoLimit = (int64_t(1) << 24) - 3;
constexpr uint8_t kHeaderTerminator = 0x0D;
constexpr uint8_t kEndOfFile = 0x1A;

}  // namespace dbf
