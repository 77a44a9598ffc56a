// Writes a repaired dBASE table, record by record, from the settled layout of
// a source table:
//   - version 0x03, or 0x83 with a dBASE III memo file when there are memo
//     ("M") or OLE ("G") fields; today's date; the records written; header
//     size 32n + 33; a record length of 1 + the field lengths; the language
//     driver byte of the code page the text is in (0 for cp1252);
//   - one descriptor per field (name bytes up to the first zero, at most 11,
//     zero-padded; type; length; decimal count, 0 for character fields, or
//     the high byte of a character field's length above 255, as Clipper
//     keeps it; nothing else), then 0x0D; a Visual FoxPro table's _NullFlags
//     field comes last, so that no NULL and no varchar length is lost;
//   - each record's field bytes as they stand in the source, read at the
//     field offsets the preview reads them at, with a deletion flag that is a
//     blank or an asterisk (anything else becomes a blank), and memo fields
//     pointing at a copy of their memo in the new memo file (a block number
//     in the form the source field keeps it: ASCII digits, or 4 binary bytes);
// A damaged header's record length that disagrees with the descriptors is not
// carried over: the copy must be a table every reader takes apart the same way.
//   - the 0x1A end-of-file byte.
// The memo file is 512-byte blocks; block 0 holds the next free block number.
// In the plain (dBASE III) layout each memo is its bytes followed by 1A 1A,
// padded to a block boundary. A memo that holds a 0x1A byte itself cannot be
// stored so (many readers end a memo at its first 0x1A, the rest at 1A 1A),
// nor one that starts with FF FF (read back as a length-prefixed block);
// such tables are written with 0x8B and the length-prefixed (dBASE IV) layout
// instead: FF FF 08 00, the memo's length plus 8 as a 32-bit number, the
// bytes, padding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dbf_Connection.h"

namespace output {

enum class MemoLayout { Plain, LengthPrefixed };

// Raised by the plain layout for a memo that holds its end mark.
struct MemoNeedsLengthPrefix : std::runtime_error {
    MemoNeedsLengthPrefix()
        : std::runtime_error(
              "a memo holds the plain layout's end mark 0x1A or starts with a block mark FF FF") {}
};

class DbfTableWriter {
public:
    // The longest record a dBASE header's record length (read as a signed
    // 16-bit number by dBASE and by our own reader) can announce.
    static constexpr size_t kMaxRecordLength = 32767;

    // table and memo are open for writing; memo is null when the layout has
    // no memo field. Nothing is written until Begin.
    DbfTableWriter(dbf::Dbf_Connection& source, int fieldCount, std::FILE* table, std::FILE* memo,
                   MemoLayout layout = MemoLayout::Plain);

    static bool NeedsMemoFile(const dbf::Dbf_Connection& source, int fieldCount);
    // The names of the fields whose values a dBASE III table cannot hold as
    // stored (Visual FoxPro's and dBASE 7's binary types, NULL values), in
    // the code page; empty when every field can be written.
    static std::vector<std::string> FieldsNotWritable(const dbf::Dbf_Connection& source, int fieldCount);

    void Begin();
    void WriteRecord(int64_t recordIndex);
    // Completes the header and the end-of-file byte; raises std::runtime_error
    // when the files could not be written.
    void Finish();

    int64_t RecordsWritten() const { return m_written; }
    // True when the source's record length disagrees with its fields.
    bool RecordLengthRebuilt() const { return m_recordLength != size_t(m_source.m_nRecordLength); }
    // Memos whose block number did not fit into their field, left unlinked.
    int64_t UnlinkedMemos() const { return m_unlinkedMemos; }

private:
    struct MemoField {
        size_t offset;  // in the copy's record
        const dbf::Dbf_Field* field;
        bool keepZeroBytes;  // OLE data is binary; memo text drops zero bytes as the preview does
    };

    void WriteHeader(int64_t records);
    uint32_t AppendMemo(const std::string& bytes);
    void Put(std::FILE* file, const void* bytes, size_t n);

    dbf::Dbf_Connection& m_source;
    std::FILE* m_table;
    std::FILE* m_memo;
    MemoLayout m_layout;
    std::vector<const dbf::Dbf_Field*> m_fields;  // in the copy's order, _NullFlags last
    std::vector<MemoField> m_memoFields;
    size_t m_recordLength;
    uint8_t m_languageDriver = 0;  // header byte 29
    std::vector<uint8_t> m_record;
    std::string m_memoBytes;
    uint32_t m_nextMemoBlock = 1;
    int64_t m_written = 0;
    int64_t m_unlinkedMemos = 0;
};

}  // namespace output
