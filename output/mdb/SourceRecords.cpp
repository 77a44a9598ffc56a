#include "SourceRecords.h"

#include <cstring>

namespace output::mdb {

SourceRecords::SourceRecords(dbf::Dbf_Connection& connection, int fieldCount)
    : m_connection(connection),
      m_text(connection.CodePage()),
      m_span(connection.FieldSpan()),
      m_bytes(size_t(fieldCount)),
      m_memos(size_t(fieldCount)),
      m_cells(size_t(fieldCount)) {
    m_cellText.reserve(3 * m_span);  // a byte's text takes at most three bytes
    for (int i = 0; i < fieldCount; ++i) {
        const dbf::Dbf_FieldDescriptor& d = connection.Field(i);
        m_fields.push_back(
            SourceField{connection.GetFieldName(i + 1), d.Type(), d.Length(), d.DecimalCount()});
    }
}

void SourceRecords::Start(int64_t first, int64_t end) {
    m_next = first;
    m_end = end;
}

bool SourceRecords::Next() {
    if (m_next >= m_end)
        return false;
    // Copied, as reading a memo does not keep the record's view.
    const uint8_t* stored = m_connection.ReadRecordBytes(m_next++, m_span);
    m_record.assign(reinterpret_cast<const char*>(stored), m_span);
    m_cellText.clear();
    const dbf::Dbf_CodePage& codePage = m_connection.CodePage();
    size_t offset = 1;  // past the deletion flag
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const size_t length = size_t(m_fields[i].length);
        const auto* bytes = reinterpret_cast<const uint8_t*>(m_record.data() + offset);
        offset += length;
        if (m_fields[i].type == 'M' || m_fields[i].type == 'G') {
            m_blockText.clear();
            codePage.AppendText(bytes, length, m_blockText);
            const int32_t block = dbf::Dbf_Connection::ParseBlockNumber(m_blockText);
            std::string& memo = m_memos[i];
            if (block <= 0 || !m_connection.ReadMemoBytes(block, memo))
                memo.clear();
            m_bytes[i] = memo;
        } else {
            const void* zero = std::memchr(bytes, 0, length);
            const size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) : length;
            m_bytes[i] = std::string_view(reinterpret_cast<const char*>(bytes), n);
            if (m_text.IsOwnUtf8(m_bytes[i])) {
                m_cells[i] = m_bytes[i];
            } else {
                const size_t start = m_cellText.size();
                codePage.AppendTextSkippingZeros(bytes, n, m_cellText);
                m_cells[i] = std::string_view(m_cellText).substr(start);
            }
        }
    }
    return true;
}

}  // namespace output::mdb
