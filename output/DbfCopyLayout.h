// The layout of a repaired dBASE table: the source's own dialect written back
// as itself, so that the program that made the table opens the copy.
//
//   dialect         version byte                      memo file
//   dBASE III       0x03; 0x83 with memos             dBASE III .dbt (0x8B and a dBASE IV .dbt
//   Clipper         (as dBASE III)                    when a memo holds the plain end mark)
//   dBASE IV        0x03; 0x8B with memos             dBASE IV .dbt
//   FoxPro 2.x      0x03; 0xF5 with memos             .fpt
//   Visual FoxPro   the source's 0x30/0x31/0x32       .fpt
//   dBASE 7         0x04; 0x8C with memos             dBASE IV .dbt
// The source's own version byte is kept wherever it still describes the
// copy (DbfCopyVersion.h): a CA-VO 0x07 table stays 0x07. A table that the
// engine reads by Visual FoxPro's rules for its field types alone, laid out
// without a backlink, is copied in its own classic layout.
//
// The memo file's extension takes the letter case of the table's: readers
// on systems that tell case apart look for x.dbt beside x.dbf.
// The .fpt keeps the source memo file's block size (64 when it has none).
// Header and descriptors:
//   - all: today's date, the records written, the language driver byte of
//     the code page the text is in when the table declared it, the user chose
//     it or the guess was confident (0 otherwise: a reader then asks, where
//     a wrong byte would have it read wrong text without a word), a record
//     length of 1 + the field lengths; descriptors of name, type, length and
//     decimals, then 0x0D. A character field above 255 bytes keeps its high
//     byte in the decimal count, as Clipper does.
//   - Visual FoxPro: the flag byte 28 says "memo file" and keeps "database
//     container", never "structural index" (no index is written, and FoxPro
//     will not open a table without the index it announces); a zeroed
//     263-byte backlink; displacements, field flags and autoincrement
//     counters in the descriptors; _NullFlags as the last field.
//   - FoxPro 2.x: displacements in the descriptors.
//   - dBASE 7: the 68-byte header with the language driver's name when it
//     names the code page the text is in; 48-byte descriptors with the
//     autoincrement counter; the field-properties area when it read soundly.
// What no reader would take is mended, and each change is listed:
//   - a type byte the dialect does not know becomes a character field of the
//     same length, its bytes unchanged;
//   - a name that is empty, holds control bytes, or repeats an earlier name
//     (letter case aside) becomes FIELD<n> (n the field's position), made
//     unique; names longer than the descriptor holds are cut.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Dbf_Connection.h"
#include "MemoFileWriter.h"

namespace output {

struct CopyField {
    const dbf::Dbf_Field* source = nullptr;
    std::string name;  // bytes, in the table's code page
    char type = 'C';
    int length = 0;
    int decimals = 0;
    size_t offset = 0;  // in the copy's record; the deletion flag is byte 0
};

struct DbfCopyLayout {
    dbf::Dialect dialect = dbf::Dialect::DBase3;
    uint8_t version = 0x03;
    uint8_t tableFlags = 0;       // byte 28
    uint8_t languageDriver = 0;   // byte 29
    std::string driverName;       // dBASE 7 bytes 32-63
    std::string fieldProperties;  // dBASE 7
    MemoFileKind memo = MemoFileKind::None;
    uint32_t memoBlockSize = MemoFileWriter::kDbtBlockSize;
    std::vector<CopyField> fields;  // in the copy's order; _NullFlags last
    size_t recordLength = 1;
    // One sentence per change from the source, for the user: mended fields,
    // the version byte, a code page left undeclared.
    std::vector<std::string> changes;
    uint8_t storedVersion = 0x03;  // the source's version byte
    uint8_t visualFoxProVersion = 0x30;
    std::string versionChange;  // the sentence of changes that names a new version byte

    bool WideDescriptors() const { return dialect == dbf::Dialect::DBase7; }
    size_t HeaderSize() const;
    // ".fpt" or ".dbt" in the letter case of the table's extension, letter by
    // letter (".DBF" gives ".DBT", ".Dbf" ".Dbt"); empty without a memo file.
    std::string MemoExtension(const std::string& tableExtension) const;
    // The memo file's extension beside the copy's table (<stem>_recovered.dbf).
    std::string MemoExtension() const { return MemoExtension(".dbf"); }
};

DbfCopyLayout PlanDbfCopy(dbf::Dbf_Connection& source, int fieldCount);

// A dBASE III or Clipper layout again, with its memos length-prefixed (0x8B
// unless the source's byte announces such memos already).
void UseLengthPrefixedMemos(DbfCopyLayout& layout);

}  // namespace output
