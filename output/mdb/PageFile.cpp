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

[[noreturn]] void WriteFailed() {
    throw std::runtime_error(std::string("cannot write: ") + std::strerror(errno));
}

}  // namespace

PageFile::PageFile(std::FILE* file, uint32_t firstFreePage)
    : m_file(file), m_pageCount(firstFreePage), m_nextInOrder(firstFreePage), m_runStart(firstFreePage) {
    m_run.reserve(kRunBytes);
}

uint32_t PageFile::Allocate() {
    if (uint64_t(m_pageCount) + 1 > kMaxFileBytes / kPageSize - 1)
        throw std::runtime_error("the database would reach the 2 GB an Access database may not exceed");
    return m_pageCount++;
}

void PageFile::WriteAt(uint64_t offset, const uint8_t* bytes, size_t n) {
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
    if (m_run.empty())
        m_runStart = m_nextInOrder;
    m_run.insert(m_run.end(), bytes, bytes + kPageSize);
    ++m_nextInOrder;
    if (m_run.size() >= kRunBytes)
        FlushRun();
}

void PageFile::Write(uint32_t page, const uint8_t* bytes) {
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
    for (auto next = m_held.find(m_nextInOrder); next != m_held.end(); next = m_held.find(m_nextInOrder)) {
        AppendToRun(next->second.data());
        m_held.erase(next);
    }
}

void PageFile::Flush() {
    FlushRun();
    for (const auto& [page, bytes] : m_held)
        WriteAt(uint64_t(page) * kPageSize, bytes.data(), kPageSize);
    m_held.clear();
}

}  // namespace output::mdb
