/*
 * Stores rows as length-prefixed cells in blocks from mmap, each 2 MiB aligned. The writer calls
 * BeginRow, AppendCell for each cell, then EndRow. When a block fills, MakeRoom moves the
 * half-written row to a fresh block, so each row stays contiguous and Cell can walk it by lengths
 * alone. Ordinary blocks are 4 MiB; after two of them, a BlockSupply thread keeps up to two more
 * mapped and pre-faulted, and TakeBlock maps its own block when none is ready. The destructor
 * stops that thread before unmapping the blocks.
 */
#include "RowArena.h"

#include <sys/mman.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

namespace tarven {
namespace {

constexpr size_t kLargePage = size_t(2) << 20;
constexpr size_t kBlockSize = size_t(4) << 20;
constexpr size_t kMaxLengthBytes = 10;  // 64 bits, 7 a byte

size_t RoundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

// A block of at least `bytes`, 2 MiB aligned, offered for large pages.
char* MapBlock(size_t bytes) {
    // Maps 2 MiB more than needed so that an aligned start lies inside, then unmaps the unused
    // head and tail: a mapping that starts 0.5 MiB past a boundary loses 1.5 MiB in front and 0.5
    // MiB behind.
    const size_t size = RoundUp(bytes, kLargePage);
    void* mapped =
        ::mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto* raw = static_cast<char*>(mapped);
    char* aligned = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(raw), kLargePage));
    if (aligned > raw)
        ::munmap(raw, size_t(aligned - raw));
    if (char* tail = aligned + size; tail < raw + size + kLargePage)
        ::munmap(tail, size_t(raw + size + kLargePage - tail));
#ifdef MADV_HUGEPAGE
    ::madvise(aligned, size, MADV_HUGEPAGE);
#endif
    return aligned;
}

// Has the system clear the block's pages now rather than at the writer's
// first touch of each.
void Populate(char* block, size_t size) {
#ifdef MADV_POPULATE_WRITE
    if (::madvise(block, size, MADV_POPULATE_WRITE) == 0)
        return;
#endif
    for (size_t offset = 0; offset < size; offset += 4096)
        static_cast<volatile char*>(block)[offset] = 0;
}

// Seven bits a byte, lowest first, with the top bit set on all but the last byte: 300 is stored as
// 0xAC 0x02.
char* StoreLength(char* out, size_t length) {
    while (length >= 0x80) {
        *out++ = char(uint8_t(length) | 0x80);
        length >>= 7;
    }
    *out++ = char(length);
    return out;
}

// Reads StoreLength's form and leaves p just past it: 0xAC 0x02 gives 44 + (2 << 7) = 300.
size_t LoadLength(const char*& p) {
    size_t length = 0;
    int shift = 0;
    uint8_t byte;
    do {
        byte = uint8_t(*p++);
        length |= size_t(byte & 0x7F) << shift;
        shift += 7;
    } while (byte & 0x80);
    return length;
}

}  // namespace

// Keeps a few cleared blocks ready, on a thread of its own.
class RowArena::BlockSupply {
public:
    BlockSupply() : m_thread([this] { Run(); }) {}
    ~BlockSupply() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        // Blocks made but never taken are unmapped here; the thread has been joined, so none can
        // still be added.
        for (char* block : m_ready)
            ::munmap(block, kBlockSize);
    }

    // A ready block, or null when the helper has none yet.
    char* Take() {
        char* block = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_ready.empty()) {
                block = m_ready.front();
                m_ready.pop_front();
            }
        }
        // Wakes the helper so it can replace the block just taken.
        m_wake.notify_all();
        return block;
    }

private:
    // At most two ready blocks wait at a time, 8 MiB mapped ahead of the writer.
    static constexpr size_t kDepth = 2;

    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return m_stop || m_ready.size() < kDepth; });
            if (m_stop)
                return;
            // Mapping and clearing run with the lock released, so Take does not wait for them.
            lock.unlock();
            char* block = nullptr;
            try {
                block = MapBlock(kBlockSize);
                Populate(block, kBlockSize);
            } catch (const std::bad_alloc&) {
                // Out of memory: the writer maps its own blocks and meets the failure itself.
                lock.lock();
                m_wake.wait(lock, [this] { return m_stop; });
                return;
            }
            lock.lock();
            m_ready.push_back(block);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<char*> m_ready;
    bool m_stop = false;
    std::thread m_thread;
};

RowArena::RowArena() = default;

RowArena::~RowArena() {
    // The helper ends first, so it is no longer mapping while the blocks are unmapped, and its
    // spare blocks go with it.
    Close();
    for (const Block& block : m_blocks)
        ::munmap(block.data, block.size);
}

void RowArena::Close() {
    m_supply.reset();
}

char* RowArena::TakeBlock(size_t size) {
    // Only standard 4 MiB blocks come from the helper; larger blocks, and any request the helper
    // cannot meet yet, are mapped on the writer's thread.
    if (size == kBlockSize) {
        // Two blocks make a large table: from the third on, blocks come ready.
        if (!m_supply && m_blocks.size() >= 2)
            m_supply = std::make_unique<BlockSupply>();
        if (m_supply)
            if (char* block = m_supply->Take())
                return block;
    }
    return MapBlock(size);
}

void RowArena::MakeRoom(size_t bytes) {
    if (size_t(m_end - m_cursor) >= bytes)
        return;
    const size_t rowSoFar = size_t(m_cursor - m_rowStart);
    const size_t needed = rowSoFar + bytes;
    // A row that fits gets a standard block; a longer one gets twice its need rounded up to 2 MiB:
    // 5 MiB needed gives 10 MiB, 4.5 MiB gives 9 and then 10 MiB. The rest of the old block stays
    // unused.
    const size_t size = needed <= kBlockSize ? kBlockSize : RoundUp(2 * needed, kLargePage);
    char* data = TakeBlock(size);
    m_blocks.push_back({data, size});
    m_reserved += size;
    // A row never spans blocks: the part written so far moves along.
    if (rowSoFar > 0)
        std::memcpy(data, m_rowStart, rowSoFar);
    m_rowStart = data;
    m_cursor = data + rowSoFar;
    m_end = data + size;
}

void RowArena::BeginRow() {
    MakeRoom(kMaxLengthBytes);
    m_rowStart = m_cursor;
}

void RowArena::AppendCell(std::string_view text) {
    // A length prefix takes at most 10 bytes, so the worst case is reserved before writing; an
    // empty cell stores only its one-byte length 0.
    MakeRoom(kMaxLengthBytes + text.size());
    m_cursor = StoreLength(m_cursor, text.size());
    if (!text.empty())
        std::memcpy(m_cursor, text.data(), text.size());
    m_cursor += text.size();
}

const char* RowArena::EndRow() {
    // No end marker is stored, so a reader must know how many cells the row has.
    return m_rowStart;
}

// Skips the earlier cells by their lengths: for cells "ab", "", "xyz", column 2 skips 1 + 2 bytes,
// then 1 byte, and returns xyz.
std::string_view RowArena::Cell(const char* row, int column) {
    for (int i = 0; i < column; ++i) {
        const size_t skip = LoadLength(row);
        row += skip;
    }
    const size_t length = LoadLength(row);
    return std::string_view(row, length);
}

}  // namespace tarven
