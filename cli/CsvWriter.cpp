#include "CsvWriter.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace cli {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;

// True when one of the eight bytes of w is b (the exact zero-byte test on w ^ b...b).
inline bool HasByte(uint64_t w, uint8_t b) {
    const uint64_t x = w ^ (kOnes * b);
    return ((x - kOnes) & ~x & (kOnes << 7)) != 0;
}

bool NeedsQuotes(std::string_view text) {
    // Eight bytes at a time; find_first_of would call memchr once per byte.
    const char* p = text.data();
    size_t n = text.size();
    for (uint64_t w; n >= 8; p += 8, n -= 8) {
        std::memcpy(&w, p, 8);
        if (HasByte(w, ',') || HasByte(w, '"') || HasByte(w, '\r') || HasByte(w, '\n'))
            return true;
    }
    for (; n > 0; ++p, --n)
        if (*p == ',' || *p == '"' || *p == '\r' || *p == '\n')
            return true;
    return false;
}

}  // namespace

void CsvWriter::Cell(std::string_view text) {
    if (!m_firstInRecord)
        m_buffer += ',';
    m_onlyAnEmptyCell = m_firstInRecord && text.empty();
    m_firstInRecord = false;
    if (!NeedsQuotes(text)) {
        m_buffer.append(text);
        return;
    }
    m_buffer += '"';
    // Copies the runs between quotes whole, doubling each quote.
    const char* p = text.data();
    const char* end = p + text.size();
    while (const void* hit = std::memchr(p, '"', size_t(end - p))) {
        const char* quote = static_cast<const char*>(hit);
        m_buffer.append(p, size_t(quote - p) + 1);
        m_buffer += '"';
        p = quote + 1;
    }
    m_buffer.append(p, size_t(end - p));
    m_buffer += '"';
}

void CsvWriter::EndRecord() {
    if (m_onlyAnEmptyCell)
        m_buffer += "\"\"";
    m_onlyAnEmptyCell = false;
    m_buffer += "\r\n";
    m_firstInRecord = true;
    if (m_buffer.size() >= kFlushBytes)
        Flush();
}

bool CsvWriter::Flush() {
    if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_sink) != m_buffer.size())
        Fail(errno);
    m_buffer.clear();
    if (std::fflush(m_sink) != 0)
        Fail(errno);
    return !m_failed;
}

void CsvWriter::Fail(int error) {
    if (!m_failed)
        m_error = error;  // the first failure is the one to report
    m_failed = true;
}

}  // namespace cli
