// The database file as numbered pages, written in any order.
//
// Pages are numbered when they are started but written when they are full,
// so data and long-value pages arrive slightly out of order. They are held
// back (up to a few megabytes) until the pages before them have come, and
// written in runs of consecutive pages; pages that arrive late or overflow
// the hold are written where they belong.
//
// Putting the pages in order and writing them runs on a thread of its own:
// Write only copies the page into a batch, and full batches go to that
// thread, which takes them in the order they were made. So the file receives
// the same writes in the same order as if it were all done in Write. A few
// batches may wait; a failed write is raised by a later Write or by Flush.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "JetFormat.h"

namespace output::mdb {

class PageFile {
public:
    // Pages 0 .. firstFreePage - 1 are reserved for the caller.
    PageFile(std::FILE* file, uint32_t firstFreePage);
    // Writes nothing more: what Flush did not write is dropped.
    ~PageFile();
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;

    // A new page number at the end of the file. Raises std::runtime_error when
    // the file would reach 2 GB.
    uint32_t Allocate();
    uint32_t PageCount() const { return m_pageCount; }
    // Raises std::runtime_error when the file cannot be written.
    void Write(uint32_t page, const uint8_t* bytes);
    void Write(uint32_t page, const ByteString& bytes) { Write(page, bytes.data()); }
    // Writes every page held back and waits until the file has them all.
    // Raises std::runtime_error when the file cannot be written.
    void Flush();

private:
    // Pages in the order Write was given them.
    struct Batch {
        std::vector<uint32_t> numbers;
        ByteString bytes;    // kPageSize per number
        bool flush = false;  // then write out everything held back
    };

    // The calling thread's side.
    void Submit(bool flush);

    // The writer thread's side.
    void WriterLoop();
    void Place(uint32_t page, const uint8_t* bytes);
    void WriteAt(uint64_t offset, const uint8_t* bytes, size_t n);
    void FlushRun();
    void AppendToRun(const uint8_t* bytes);
    void FlushHeld();

    std::FILE* m_file;
    uint32_t m_pageCount;
    Batch m_batch;  // being filled by Write

    // Shared with the writer thread.
    std::mutex m_mutex;
    std::condition_variable m_wake;     // a batch came, or the end
    std::condition_variable m_settled;  // a batch was done
    std::deque<Batch> m_queue;
    std::deque<Batch> m_spare;  // batches written, for reuse
    bool m_writing = false;     // the thread holds a batch
    bool m_closing = false;
    std::string m_failure;  // set once a write failed; later batches are dropped
    std::thread m_writer;   // started with the first batch

    // The writer thread's own.
    uint64_t m_position = 0;  // where the stream stands
    uint32_t m_nextInOrder;   // the page a run continues with
    uint32_t m_runStart;
    ByteString m_run;                       // consecutive pages from m_runStart
    std::map<uint32_t, ByteString> m_held;  // pages that came early
};

}  // namespace output::mdb
