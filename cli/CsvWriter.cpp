#include "CsvWriter.h"

namespace cli {

void CsvWriter::Cell(std::string_view text) {
    if (!m_firstInRecord)
        m_buffer += ',';
    m_firstInRecord = false;
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        m_buffer.append(text);
        return;
    }
    m_buffer += '"';
    for (char c : text) {
        if (c == '"')
            m_buffer += '"';
        m_buffer += c;
    }
    m_buffer += '"';
}

void CsvWriter::EndRecord() {
    m_buffer += "\r\n";
    m_firstInRecord = true;
    if (m_buffer.size() >= kFlushBytes)
        Flush();
}

bool CsvWriter::Flush() {
    if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_sink) != m_buffer.size())
        m_failed = true;
    m_buffer.clear();
    if (std::fflush(m_sink) != 0)
        m_failed = true;
    return !m_failed;
}

}  // namespace cli
