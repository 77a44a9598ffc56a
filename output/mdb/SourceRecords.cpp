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
    // A byte's text takes at most three bytes; a binary value's text (a
    // number, a date, hex) at most three per byte, and a few more.
    m_cellText.reserve(3 * m_span + 32 * size_t(fieldCount));
    for (int i = 0; i < fieldCount; ++i) {
        const dbf::Dbf_Field& d = connection.Field(i);
        m_sourceFields.push_back(&d);
        m_fields.push_back(
            SourceField{connection.GetFieldName(i + 1), TypeOf(d), d.Length(), d.DecimalCount()});
    }
}

char SourceRecords::TypeOf(const dbf::Dbf_Field& field) {
    using dbf::ValueEncoding;
    switch (field.encoding) {
        case ValueEncoding::MemoDigits:
        case ValueEncoding::MemoBinary:
            // Binary memos keep their bytes as OLE objects do.
            return field.type == 'G' || field.binaryMemo ? 'G' : 'M';
        case ValueEncoding::Text:
            return field.type;
        default:
            // Numbers, dates and binary values are kept as the text the
            // preview shows; Varchar is text of the code page.
            return 'C';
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
    const auto* record = reinterpret_cast<const uint8_t*>(m_record.data());
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const dbf::Dbf_Field& field = *m_sourceFields[i];
        const auto* bytes = record + field.offset;
        if (m_connection.IsNull(field, record)) {
            m_bytes[i] = m_cells[i] = std::string_view(m_cellText.data(), 0);  // never a null pointer
        } else if (field.IsMemo()) {
            const int64_t block = dbf::Dbf_Connection::MemoBlock(field, record);
            std::string& memo = m_memos[i];
            if (block <= 0 || !m_connection.ReadMemoBytes(block, memo))
                memo.clear();
            m_bytes[i] = memo;
        } else if (field.encoding != dbf::ValueEncoding::Text &&
                   field.encoding != dbf::ValueEncoding::Varchar) {
            const size_t start = m_cellText.size();
            m_connection.AppendCellText(field, record, m_cellText);
            m_bytes[i] = m_cells[i] = std::string_view(m_cellText).substr(start);
        } else {
            const size_t length = m_connection.ValueLength(field, record);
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
