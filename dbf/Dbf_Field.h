// One field of a settled layout, as the record bytes are read: where it lies
// in the record, how its bytes become the text a user sees, and where its
// null and length bits are kept. Every dialect's descriptors (32 or 48 bytes,
// Clipper's long character fields, FoxPro's displacements) end up here.
#pragma once

#include <cstdint>
#include <string>

namespace dbf {

// The table families whose structure the engine tells apart.
enum class Dialect {
    DBase3,        // dBASE III and compatibles: 32-byte descriptors, header 32n + 33
    DBase4,        // dBASE IV/V: as dBASE III, with F fields and a length-prefixed .DBT
    Clipper,       // Clipper/Harbour: a pad byte after the terminator, header 32n + 34
    FoxPro2,       // FoxPro 2.x: .FPT memos with ASCII block numbers
    VisualFoxPro,  // 263-byte backlink, binary types, _NullFlags
    DBase7,        // 68-byte header, 48-byte descriptors, field-properties area
};

const char* DialectName(Dialect dialect);

// How a field's bytes become its cell text.
enum class ValueEncoding {
    Text,             // code-page text up to the first zero byte (C, N, F, D, L and unknown types)
    MemoDigits,       // memo block number as ASCII digits (width 10); the cell is the memo
    MemoBinary,       // memo block number as u32 little-endian (width 4); the cell is the memo
    Int32LE,          // I (FoxPro), + (Harbour)
    Int32BESignFlip,  // I and + of dBASE 7: big-endian with the sign bit inverted
    Int64LE,          // ^ (Harbour row version)
    CurrencyLE,       // Y: int64 little-endian in ten-thousandths
    DoubleLE,         // B (Visual FoxPro): IEEE double, little-endian
    DoubleBEOrdered,  // O (dBASE 7): big-endian double stored so that byte order sorts
    DateTimeLE,       // T (FoxPro), @ and = (Harbour): int32 Julian day + int32 ms of the day
    TimestampBE,      // @ (dBASE 7): big-endian double of ms since 0001-01-01 less one day
    Varchar,          // V: text; with its length bit set, the last byte holds the length
    Varbinary,        // Q: bytes shown in hex; length bit as V
    BinaryHex,        // bytes shown in hex (W stored in the record)
    NullFlags,        // _NullFlags: the null and length bits, never a column
};

struct Dbf_Field {
    std::string name;  // the stored name bytes, up to the first zero byte
    char type = 'C';
    int length = 0;
    int decimals = 0;
    int offset = 0;      // from the record's first byte (the deletion flag is byte 0)
    uint8_t flags = 0;   // FoxPro field flags: 0x01 system, 0x02 nullable, 0x04 binary
    int nullBit = -1;    // bit of _NullFlags that marks the cell NULL, or -1
    int lengthBit = -1;  // bit of _NullFlags that says the last byte holds the length, or -1
    ValueEncoding encoding = ValueEncoding::Text;
    bool binaryMemo = false;  // memo bytes shown in hex (W, P, and M flagged binary)
    // The autoincrement counter of the descriptor (Visual FoxPro bytes 19-23
    // of a field flagged 0x0C, dBASE 7 bytes 40-43 of a '+' field), so that a
    // copy goes on numbering where the table stopped.
    uint32_t autoIncrementNext = 0;
    uint8_t autoIncrementStep = 0;

    // The names the descriptor accessors use, so that readers of either read alike.
    char Type() const { return type; }
    int Length() const { return length; }
    int DecimalCount() const { return decimals; }
    const std::string& RawName() const { return name; }
    bool HasEmptyName() const { return name.empty(); }
    bool IsMemo() const {
        return encoding == ValueEncoding::MemoDigits || encoding == ValueEncoding::MemoBinary;
    }
};

}  // namespace dbf
