// The bound on the memo bytes one read of a table repeats.
//
// Each record that names a memo gets the whole memo, so records that share
// one memo get it again and again: a CSV export or an Access copy of 100
// records that name one 16 MB memo would hold 1.6 GB, from a few MB of
// input. Repeating a shared memo is right (each record's cell is the memo),
// so only repeats count against the bound, and only past a size no table
// shares legitimately: 256 MiB of repeated memo bytes per read, about 16
// memos of the largest size the engine reads, or a quarter of a million
// repeats of a 1 KB memo. The first reading of every memo is never refused,
// so the bound never costs a memo that appears nowhere else.
//
// Past the bound a repeated memo is left empty and counted; the report says
// how many, and that the dBASE copy (which stores a shared memo once) keeps
// them all. Shared by a connection and its second readers, like the memo
// cuts; a read that starts over (a writer's second pass) starts it afresh.
#pragma once

#include <cstdint>
#include <mutex>

#include "Dbf_BlockMap.h"

namespace dbf {

constexpr int64_t kMaxRepeatedMemoBytes = int64_t(256) << 20;

class Dbf_MemoExpansion {
public:
    explicit Dbf_MemoExpansion(int64_t maxRepeatedBytes = kMaxRepeatedMemoBytes)
        : m_maxRepeatedBytes(maxRepeatedBytes) {}

    enum class Admission {
        First,    // not read before: read it, then say how long it was (Read)
        Repeat,   // read before, and within the bound: read it again
        Refused,  // read before, and past the bound: leave it empty
    };
    Admission Admit(int64_t block);
    // The length of a memo Admit let through first.
    void Read(int64_t block, int64_t bytes);

    int64_t RepeatedBytes() const;
    // Repeated memos left empty.
    int64_t Refused() const;
    int64_t Bound() const { return m_maxRepeatedBytes; }
    // Every memo counts as unread again.
    void Clear();

private:
    mutable std::mutex m_mutex;
    const int64_t m_maxRepeatedBytes;
    Dbf_BlockMap<int64_t> m_lengths;  // -1 while its first reading runs
    int64_t m_repeatedBytes = 0;
    int64_t m_refused = 0;
};

}  // namespace dbf
