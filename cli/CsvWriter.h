// RFC 4180 CSV: cells separated by commas, records ended by CRLF, a cell
// quoted when it holds a comma, a quote or a line break, and an empty cell
// that is alone in its record written as "" (readers skip an empty line).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace cli {

class CsvWriter {
public:
    // Writes through sink; flushes in large blocks.
    explicit CsvWriter(std::FILE* sink) : m_sink(sink) { m_buffer.reserve(kFlushBytes + 4096); }
    // Writes what is left; after a Flush nothing is, and the sink is not
    // touched again (it may be closed by then, its file committed).
    ~CsvWriter() {
        if (!m_buffer.empty())
            Flush();
    }

    void Cell(std::string_view text);
    void EndRecord();
    // Returns false when the sink reported an error.
    bool Flush();
    bool Failed() const { return m_failed; }
    // Why the first write failed (an errno value), once Failed().
    int Error() const { return m_error; }

private:
    static constexpr size_t kFlushBytes = 1 << 20;
    std::FILE* m_sink;
    std::string m_buffer;
    bool m_firstInRecord = true;
    bool m_onlyAnEmptyCell = false;  // the record so far is one cell with nothing in it
    bool m_failed = false;
    int m_error = 0;

    void Fail(int error);
};

}  // namespace cli
