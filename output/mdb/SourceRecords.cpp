#include "SourceRecords.h"

namespace output::mdb {

SourceRecords::SourceRecords(dbf::Dbf_Connection& connection, int fieldCount)
    : m_connection(connection), m_ole(size_t(fieldCount)), m_hasOle(size_t(fieldCount), false) {
    for (int i = 0; i < fieldCount; ++i) {
        const dbf::Dbf_FieldDescriptor& d = connection.Field(i);
        m_fields.push_back(
            SourceField{connection.GetFieldName(i + 1), d.Type(), d.Length(), d.DecimalCount()});
        if (d.Type() == 'G')
            m_oleFields.push_back(i);
    }
}

bool SourceRecords::Read(int64_t record) {
    m_connection.ReadRecordText(record, m_text);
    if (m_text.CellCount() != m_fields.size())
        return false;
    for (int field : m_oleFields) {
        const int32_t block = dbf::Dbf_Connection::ParseBlockNumber(Cell(field));
        std::string& bytes = m_ole[size_t(field)];
        m_hasOle[size_t(field)] = block > 0 && m_connection.ReadMemoBytes(block, bytes) && !bytes.empty();
    }
    return true;
}

const std::string* SourceRecords::OleBytes(int field) const {
    return m_hasOle[size_t(field)] ? &m_ole[size_t(field)] : nullptr;
}

}  // namespace output::mdb
