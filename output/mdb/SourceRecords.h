// The records of the source table as the preview reads them, in order, for
// both passes of the Access writer.
//
// Text stays in the table's bytes until it is written: the cell the preview
// shows is the code-page text of Bytes() (zero bytes left out), which
// CodePageText turns into its stored form in one step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "CodePageText.h"
#include "Dbf_Connection.h"

namespace output::mdb {

struct SourceField {
    std::string name;  // UTF-8, as the preview shows it
    char type = 'C';
    int length = 0;
    int decimals = 0;
};

class SourceRecords {
public:
    SourceRecords(dbf::Dbf_Connection& connection, int fieldCount);

    const std::vector<SourceField>& Fields() const { return m_fields; }
    const CodePageText& Text() const { return m_text; }

    // Starts a pass over records first .. end - 1.
    void Start(int64_t first, int64_t end);
    // Reads the next record; false after the last. A stop during the read
    // may leave a memo short, so callers look at their stop flag after each.
    bool Next();

    // The bytes whose text is the cell: a field's bytes up to its first zero
    // byte; for "M" and "G" the stored bytes of the memo (empty without one).
    std::string_view Bytes(int field) const { return m_bytes[size_t(field)]; }
    // The cell as the preview shows it (UTF-8), for fields other than "M" and "G".
    std::string_view Cell(int field) const { return m_cells[size_t(field)]; }

private:
    // The type the writer plans the field's column by.
    static char TypeOf(const dbf::Dbf_Field& field);

    dbf::Dbf_Connection& m_connection;
    std::vector<const dbf::Dbf_Field*> m_sourceFields;
    CodePageText m_text;
    std::vector<SourceField> m_fields;
    size_t m_span = 0;
    int64_t m_end = 0;
    int64_t m_next = 0;

    std::string m_record;
    std::vector<std::string_view> m_bytes;
    std::vector<std::string> m_memos;  // per field, used for "M" and "G" fields
    std::vector<std::string_view> m_cells;
    std::string m_cellText;  // cells that differ from their bytes; never reallocated while read
};

}  // namespace output::mdb
