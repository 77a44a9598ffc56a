// The database file as numbered pages, written in any order.
//
// Pages are numbered when they are started but written when they are full,
// so data and long-value pages arrive slightly out of order. They are held
// back (up to a few megabytes) until the pages before them have come, and
// written in runs of consecutive pages; pages that arrive late or overflow
// the hold are written where they belong.
#pragma once

#include <cstdio>
#include <map>

#include "JetFormat.h"

namespace output::mdb {

class PageFile {
public:
    // Pages 0 .. firstFreePage - 1 are reserved for the caller.
    PageFile(std::FILE* file, uint32_t firstFreePage);

    // A new page number at the end of the file. Raises std::runtime_error when
    // the file would reach 2 GB.
    uint32_t Allocate();
    uint32_t PageCount() const { return m_pageCount; }
    // Raises std::runtime_error when the file cannot be written.
    void Write(uint32_t page, const uint8_t* bytes);
    void Write(uint32_t page, const ByteString& bytes) { Write(page, bytes.data()); }
    // Writes every page held back.
    void Flush();

private:
    void WriteAt(uint64_t offset, const uint8_t* bytes, size_t n);
    void FlushRun();
    void AppendToRun(const uint8_t* bytes);

    std::FILE* m_file;
    uint32_t m_pageCount;
    uint64_t m_position = 0;  // where the stream stands
    uint32_t m_nextInOrder;   // the page a run continues with
    uint32_t m_runStart;
    ByteString m_run;                       // consecutive pages from m_runStart
    std::map<uint32_t, ByteString> m_held;  // pages that came early
};

}  // namespace output::mdb
