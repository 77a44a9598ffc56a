// Memo pointers that name a block another pointer names too.
//
// Programs never give two records one memo, but damage does (a pointer
// overwritten with a neighbour's, a table rebuilt from a donor): every such
// pointer shows the whole memo again. The tally says how many pointers share
// their block, and which records they are.
#pragma once

#include <cstdint>
#include <vector>

#include "Dbf_BlockMap.h"

namespace dbf {

// What the tally found, for the report.
struct Dbf_SharedMemos {
    static constexpr size_t kShown = 5;
    int64_t pointers = 0;          // pointers that name a block another pointer names too
    int64_t blocks = 0;            // the blocks they name
    std::vector<int64_t> records;  // the lowest record numbers among them (1-based), at most kShown
};

class Dbf_MemoSharing {
public:
    // A pointer of record recordNumber (1-based) names block. Records may
    // come in any order.
    void Add(int64_t block, int64_t recordNumber);
    // Takes in the pointers another tally saw, as if this one had seen them.
    void Join(const Dbf_MemoSharing& other);
    Dbf_SharedMemos Summary() const;

private:
    struct SharedBlock {
        int64_t pointers = 0;
        std::vector<int64_t> records;  // the lowest, ascending, at most kShown
        void AddRecord(int64_t recordNumber);
    };
    struct Sighting {
        int64_t firstRecord = 0;
        int32_t shared = -1;  // index into m_shared once a second pointer names the block
    };
    SharedBlock& Share(Sighting& sighting);

    Dbf_BlockMap<Sighting> m_blocks;
    std::vector<SharedBlock> m_shared;
};

}  // namespace dbf
