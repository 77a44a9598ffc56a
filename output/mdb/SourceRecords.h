// The records of the source table as the preview reads them, one at a time,
// for both passes of the Access writer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
    // Reads a record; false when a stop cut it short.
    bool Read(int64_t record);
    // The cell as the preview shows it (memo text for "M").
    std::string_view Cell(int field) const { return m_text.Cell(size_t(field)); }
    // For "G" fields: the stored memo bytes, or null when the record has none.
    const std::string* OleBytes(int field) const;

private:
    dbf::Dbf_Connection& m_connection;
    std::vector<SourceField> m_fields;
    std::vector<int> m_oleFields;
    dbf::Dbf_RecordText m_text;
    std::vector<std::string> m_ole;  // per field, used for "G" fields only
    std::vector<bool> m_hasOle;
};

}  // namespace output::mdb
