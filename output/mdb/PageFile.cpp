/*
 * Writes database pages through a background thread. The caller fills a batch with page copies;
 * Submit queues full batches under m_mutex, and WriterLoop takes them in order and hands each page
 * to Place. Place appends pages that arrive in order to a run buffer and holds early pages in
 * m_held until the pages before them arrive. It writes late pages straight at their offsets. Flush
 * queues a batch marked flush, which writes out the run and every held page, and waits until no
 * batch is queued or in progress.
 */
#include "PageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace output::mdb {
namespace {

constexpr size_t kRunBytes = size_t(1) << 20;
constexpr size_t kMaxHeldPages = (size_t(16) << 20) / kPageSize;
constexpr size_t kBatchPages = 256;
// Batches waiting for the writer thread before Write waits for it.
constexpr size_t kMaxQueuedBatches = 4;

struct WriteFailure {
    std::string message;
};

[[noreturn]] void WriteFailed() {
    throw WriteFailure{std::string("cannot write: ") + std::strerror(errno)};
}

}  // namespace

PageFile::PageFile(std::FILE* file, uint32_t firstFreePage)
    : m_file(file), m_pageCount(firstFreePage), m_nextInOrder(firstFreePage), m_runStart(firstFreePage) {}

PageFile::~PageFile() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
}

uint32_t PageFile::Allocate() {
    // The 64-bit sum cannot wrap. The check lets the file grow only to one page short of
    // kMaxFileBytes / kPageSize pages.
    if (uint64_t(m_pageCount) + 1 > kMaxFileBytes / kPageSize - 1)
        throw std::runtime_error("the database would reach the 2 GB an Access database may not exceed");
    return m_pageCount++;
}

void PageFile::Write(uint32_t page, const uint8_t* bytes) {
    if (m_batch.bytes.capacity() == 0)
        m_batch.bytes.reserve(kBatchPages * kPageSize);
    m_batch.numbers.push_back(page);
    m_batch.bytes.insert(m_batch.bytes.end(), bytes, bytes + kPageSize);
    if (m_batch.numbers.size() >= kBatchPages)
        Submit(false);
}

void PageFile::Flush() {
    // Submit runs even when the batch is empty, so the writer still reaches FlushHeld before the
    // wait below can end.
    Submit(true);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_settled.wait(lock, [this] { return !m_failure.empty() || (m_queue.empty() && !m_writing); });
    if (!m_failure.empty())
        throw std::runtime_error(m_failure);
}

void PageFile::Submit(bool flush) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The caller blocks while kMaxQueuedBatches batches are waiting, which bounds how many page
    // copies can pile up.
    m_settled.wait(lock, [this] { return !m_failure.empty() || m_queue.size() < kMaxQueuedBatches; });
    if (!m_failure.empty())
        throw std::runtime_error(m_failure);
    m_batch.flush = flush;
    m_queue.push_back(std::move(m_batch));
    m_batch = Batch();
    // A spare batch keeps the capacity it reserved, so Write skips the reserve for it.
    if (!m_spare.empty()) {
        m_batch = std::move(m_spare.front());
        m_spare.pop_front();
    }
    if (!m_writer.joinable())
        m_writer = std::thread([this] { WriterLoop(); });
    lock.unlock();
    m_wake.notify_one();
}

void PageFile::WriterLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_closing || !m_queue.empty(); });
        if (m_queue.empty())
            return;  // closing
        Batch batch = std::move(m_queue.front());
        m_queue.pop_front();
        // m_writing covers the time between popping a batch and finishing it. In that time the
        // queue is already empty, but Flush must still wait.
        m_writing = true;
        lock.unlock();

        std::string failure;
        try {
            for (size_t i = 0; i < batch.numbers.size(); ++i)
                Place(batch.numbers[i], batch.bytes.data() + i * kPageSize);
            if (batch.flush)
                FlushHeld();
        } catch (const WriteFailure& e) {
            failure = e.message;
        }

        lock.lock();
        m_writing = false;
        // Only the first failure is kept. Clearing the queue drops the batches behind it, and the
        // next Submit or Flush rethrows the failure.
        if (!failure.empty() && m_failure.empty()) {
            m_failure = failure;
            m_queue.clear();
        }
        if (m_spare.size() < 2) {
            batch.numbers.clear();
            batch.bytes.clear();
            m_spare.push_back(std::move(batch));
        }
        m_settled.notify_all();
    }
}

void PageFile::WriteAt(uint64_t offset, const uint8_t* bytes, size_t n) {
    // m_position records where the last write ended, so consecutive writes skip the seek.
    if (offset != m_position && ::fseeko(m_file, off_t(offset), SEEK_SET) != 0)
        WriteFailed();
    if (std::fwrite(bytes, 1, n, m_file) != n)
        WriteFailed();
    m_position = offset + n;
}

void PageFile::FlushRun() {
    if (!m_run.empty())
        WriteAt(uint64_t(m_runStart) * kPageSize, m_run.data(), m_run.size());
    m_run.clear();
}

void PageFile::AppendToRun(const uint8_t* bytes) {
    if (m_run.capacity() == 0)
        m_run.reserve(kRunBytes);
    if (m_run.empty())
        m_runStart = m_nextInOrder;
    m_run.insert(m_run.end(), bytes, bytes + kPageSize);
    ++m_nextInOrder;
    if (m_run.size() >= kRunBytes)
        FlushRun();
}

void PageFile::Place(uint32_t page, const uint8_t* bytes) {
    if (page < m_nextInOrder) {  // came late: written where it belongs
        WriteAt(uint64_t(page) * kPageSize, bytes, kPageSize);
        return;
    }
    if (page > m_nextInOrder) {
        if (m_held.size() < kMaxHeldPages) {
            m_held[page].assign(bytes, bytes + kPageSize);
            return;
        }
        // Too much held back behind a page that is still being filled:
        // everything goes out now, and the missing pages will come late.
        FlushRun();
        for (const auto& [number, held] : m_held)
            WriteAt(uint64_t(number) * kPageSize, held.data(), kPageSize);
        WriteAt(uint64_t(page) * kPageSize, bytes, kPageSize);
        m_nextInOrder = std::max(page, m_held.rbegin()->first) + 1;
        m_held.clear();
        return;
    }
    AppendToRun(bytes);
    // Each appended page advances m_nextInOrder, so held pages that now continue the run are
    // drained in turn. For example, when 10 arrives with 11 and 12 held, all three join the run.
    for (auto next = m_held.find(m_nextInOrder); next != m_held.end(); next = m_held.find(m_nextInOrder)) {
        AppendToRun(next->second.data());
        m_held.erase(next);
    }
}

void PageFile::FlushHeld() {
    FlushRun();
    for (const auto& [page, bytes] : m_held)
        WriteAt(uint64_t(page) * kPageSize, bytes.data(), kPageSize);
    m_held.clear();
}

}  // namespace output::mdb
