// Writes a repaired dBASE table, record by record, in the layout of
// DbfCopyLayout.h (the source's own dialect), and its memo file through
// MemoFileWriter.h:
//   - the header and the descriptors first, with a record count of 0 that
//     Finish puts right;
//   - each record's field bytes as they stand in the source, read at the
//     field offsets the preview reads them at, with a deletion flag that is a
//     blank or an asterisk (anything else becomes a blank), and memo fields
//     pointing at a copy of their memo's bytes in the new memo file (a block number
//     in the form the source field keeps it: ASCII digits, or 4 binary bytes);
//     records that name one memo block name one copy of it, written once, so
//     that shared memos take no more room in the copy than in the source;
//   - the 0x1A end-of-file byte.
// A damaged header's record length that disagrees with the descriptors is not
// carried over: the copy must be a table every reader takes apart the same way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DbfCopyLayout.h"
#include "Dbf_BlockMap.h"
#include "Dbf_Connection.h"
#include "MemoFileWriter.h"

namespace output {

class DbfTableWriter {
public:
    // The longest record a dBASE header's record length (read as a signed
    // 16-bit number by dBASE and by our own reader) can announce.
    static constexpr size_t kMaxRecordLength = 32767;

    // table and memo are open for writing; memo is null when the layout has
    // no memo file. Nothing is written until Begin.
    DbfTableWriter(dbf::Dbf_Connection& source, const DbfCopyLayout& layout, std::FILE* table,
                   std::FILE* memo);

    void Begin();
    // Writes the record whose bytes (the source's FieldSpan() of them, as
    // ReadRecordBytes gives them) are at stored. Raises MemoNeedsLengthPrefix
    // when a dBASE III memo file cannot keep a memo.
    void WriteRecord(const uint8_t* stored);
    // Completes the header and the end-of-file byte; raises std::runtime_error
    // when the files could not be written.
    void Finish();

    int64_t RecordsWritten() const { return m_written; }
    // True when the source's record length disagrees with its fields.
    bool RecordLengthRebuilt() const { return m_layout.recordLength != size_t(m_source.m_nRecordLength); }
    // Memos whose block number did not fit into their field, left unlinked.
    int64_t UnlinkedMemos() const { return m_unlinkedMemos; }

private:
    struct MemoField {
        const CopyField* field;
        FptBlockType blockType;
    };

    void WriteHeader(int64_t records);
    void WriteDescriptors();
    // The copy's block of the memo in the source's block, written when it
    // is not there yet; 0 for a memo without bytes.
    uint32_t CopyMemo(int64_t block, FptBlockType type);

    dbf::Dbf_Connection& m_source;
    const DbfCopyLayout& m_layout;
    std::FILE* m_table;
    std::unique_ptr<MemoFileWriter> m_memo;
    std::vector<MemoField> m_memoFields;
    std::vector<uint8_t> m_record;
    std::string m_memoBytes;
    // Source block (times two, plus one for pictures) -> the copy's block.
    dbf::Dbf_BlockMap<uint32_t> m_copiedMemos;
    int64_t m_written = 0;
    int64_t m_unlinkedMemos = 0;
};

}  // namespace output
