// Telling the table families apart by their structure, and laying out their
// fields. The version byte lies in real files (a FoxPro table marked 0x03, a
// 0x30 table without its backlink), so a dialect is believed only when the
// header's own arithmetic proves it: the descriptor size, where the
// terminator stands, the bytes between it and the records, and whether the
// data area then holds whole records that start with a deletion flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Dbf_Field.h"
#include "Dbf_File.h"
#include "Dbf_Layout.h"

namespace dbf {

// A layout that one dialect's rules settled.
struct Dbf_DialectLayout {
    Dialect dialect = Dialect::DBase3;
    int32_t headerSize = 0;    // where the first record starts
    int32_t recordLength = 0;  // bytes from one record's start to the next
    int32_t descriptorCount = 0;
    bool headerSizeRebuilt = false;    // the stored header size was not the one used
    bool recordLengthRebuilt = false;  // nor the stored record length
    std::vector<Dbf_Field> fields;     // the columns, in order
    std::optional<Dbf_Field> nullFlags;
    // dBASE 7: the field-properties area between the terminator and the
    // records, when its structure reads soundly; empty otherwise.
    std::string fieldProperties;
    std::string driverName;  // dBASE 7: the language driver's name (bytes 32-63)
};

// True when the data area from start holds whole records of length bytes
// (an end-of-file mark after the last may follow).
bool HoldsWholeRecords(Dbf_File& file, int64_t start, int32_t length);
// The share of up to 64 records, spread over the table, whose first byte is a
// deletion flag (blank or '*'); 0 when the area holds no record.
double DeletionFlagShare(Dbf_File& file, int64_t start, int32_t length);

// The layout of a Visual FoxPro table (32-byte descriptors, a 263-byte
// backlink after the terminator), or nothing when the structure does not
// prove one.
std::optional<Dbf_DialectLayout> ReadVisualFoxProLayout(Dbf_File& file, const Dbf_Header& header);
// The layout of a dBASE 7 table (68-byte header, 48-byte descriptors, a
// field-properties area), or nothing when the structure does not prove one.
std::optional<Dbf_DialectLayout> ReadDBase7Layout(Dbf_File& file, const Dbf_Header& header);

// The stored layout of a 32-byte-descriptor table that the dBASE III rules
// refuse for want of an end-of-file byte or a 0x0D terminator: believed when
// the header claims records (no more than the file holds), its size leaves
// room for whole descriptors (and one or two bytes more), the descriptors add
// up to the stored record length and the data area holds whole records of it. Fills descriptors and returns
// their count; 0 when the arithmetic does not hold.
int ReadStoredClassicLayout(Dbf_File& file, const Dbf_Header& header,
                            std::vector<Dbf_FieldDescriptor>& descriptors);

// The family of a table whose layout the dBASE III rules settled, from its
// version byte, its header arithmetic and its field types.
Dialect DialectOfClassicLayout(const Dbf_Header& header, int32_t headerSize,
                               const Dbf_FieldDescriptor* descriptors, int count);

// The record length of 32-byte descriptors when every character field with a
// decimal count is a Clipper field above 255 bytes (the count its high byte).
int32_t ClipperRecordLength(const Dbf_FieldDescriptor* descriptors, int count);

// Places the fields of 32-byte descriptors one after the other and says how
// each one's bytes are read in that dialect. recordLength is the settled
// record length: a Clipper character field longer than 255 bytes keeps its
// high byte in the decimal count, and that reading is taken only when it
// makes the fields fill the record exactly.
Dbf_DialectLayout PlaceClassicFields(Dialect dialect, const Dbf_FieldDescriptor* descriptors, int count,
                                     int32_t recordLength);

// Where the memo file of a table of this dialect is looked for first.
const char* MemoExtension(Dialect dialect);

}  // namespace dbf
