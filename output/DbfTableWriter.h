// Writes a repaired dBASE table, record by record, from the settled layout of
// a source table:
//   - version 0x03, or 0x83 with a dBASE III memo file when there are memo
//     ("M") or OLE ("G") fields; today's date; the records written; header
//     size 32n + 33; the settled record length;
//   - one descriptor per field (name bytes up to the first zero, at most 11,
//     zero-padded; type; length; decimal count; nothing else), then 0x0D;
//   - each record's bytes as they stand in the source, with a deletion flag
//     that is a blank or an asterisk (anything else becomes a blank), and
//     memo fields pointing at a copy of their memo in the new memo file;
//   - the 0x1A end-of-file byte.
// The memo file is 512-byte blocks; block 0 holds the next free block number,
// each memo is its bytes followed by 1A 1A, padded to a block boundary.
#pragma once

#include "Dbf_Connection.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace output {

class DbfTableWriter {
public:
    // table and memo are open for writing; memo is null when the layout has
    // no memo field. Nothing is written until Begin.
    DbfTableWriter(dbf::Dbf_Connection& source, int fieldCount, std::FILE* table, std::FILE* memo);

    static bool NeedsMemoFile(const dbf::Dbf_Connection& source, int fieldCount);

    void Begin();
    void WriteRecord(int64_t recordIndex);
    // Completes the header and the end-of-file byte; raises std::runtime_error
    // when the files could not be written.
    void Finish();

    int64_t RecordsWritten() const { return m_written; }
    // Memos whose block number did not fit into their field, left unlinked.
    int64_t UnlinkedMemos() const { return m_unlinkedMemos; }

private:
    struct MemoField {
        size_t offset;  // in the record, after the deletion flag
        size_t length;
        bool keepZeroBytes;  // OLE data is binary; memo text drops zero bytes as the preview does
    };

    void WriteHeader(int64_t records);
    uint32_t AppendMemo(const std::string& bytes);
    void Put(std::FILE* file, const void* bytes, size_t n);

    dbf::Dbf_Connection& m_source;
    int m_fieldCount;
    std::FILE* m_table;
    std::FILE* m_memo;
    std::vector<MemoField> m_memoFields;
    std::vector<uint8_t> m_record;
    std::string m_blockText;
    std::string m_memoBytes;
    uint32_t m_nextMemoBlock = 1;
    int64_t m_written = 0;
    int64_t m_unlinkedMemos = 0;
};

}  // namespace output
