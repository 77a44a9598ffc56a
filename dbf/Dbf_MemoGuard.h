// The memo pointers deep recovery does not follow: past the end of the memo
// file, into the middle of another memo, or to a block without the header
// nearly all the others have. Such a pointer most often comes from a damaged
// record; the text it would show belongs to another record or to nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "Dbf_RecordList.h"

namespace dbf {

class Dbf_Connection;

class Dbf_MemoGuard {
public:
    // Goes through every record's memo pointers once.
    static Dbf_MemoGuard Build(Dbf_Connection& connection);

    bool Blocked(int64_t block) const;
    bool Empty() const { return m_blockedCount == 0; }
    // Records with a memo cell left empty for it.
    const Dbf_RecordList& Records() const { return m_records; }

private:
    // One bit per block of the memo file, so that the guard's memory follows
    // the memo file's size, not the number of pointers; a block past the
    // file's end is blocked without a bit.
    std::vector<bool> m_blocked;
    int64_t m_blockedCount = 0;  // pointers' blocks found blocked, past the end included
    Dbf_RecordList m_records;
};

}  // namespace dbf
