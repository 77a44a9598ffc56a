/*
 * Tallies memo pointers by the block they name. The first pointer to a block leaves only a
 * Sighting with its record number; a second one turns it into a SharedBlock in m_shared, which
 * counts every pointer and keeps the lowest record numbers. Join folds another tally's sightings
 * in by the same rules, and Summary totals pointers and blocks over the shared ones and merges
 * their record lists.
 */
#include "Dbf_MemoSharing.h"

#include <algorithm>

namespace dbf {

// Keeps records ascending and at most kShown long: inserting at the lower bound and dropping the
// last entry keeps the lowest. With kShown 5 and records 2,4,6,8,9, adding 3 gives 2,3,4,6,8.
void Dbf_MemoSharing::SharedBlock::AddRecord(int64_t recordNumber) {
    const auto at = std::lower_bound(records.begin(), records.end(), recordNumber);
    if (at != records.end() && *at == recordNumber)
        return;  // the same record naming the block from two fields
    records.insert(at, recordNumber);
    if (records.size() > Dbf_SharedMemos::kShown)
        records.pop_back();
}

// Turns a sighting into a shared block on its second pointer. The new block starts at pointers 1
// with the first record, standing for the earlier pointer; the caller counts the new one. The
// returned reference points into m_shared, so a later push_back can leave it dangling.
Dbf_MemoSharing::SharedBlock& Dbf_MemoSharing::Share(Sighting& sighting) {
    if (sighting.shared < 0) {
        sighting.shared = int32_t(m_shared.size());
        SharedBlock block;
        block.pointers = 1;
        block.records.push_back(sighting.firstRecord);
        m_shared.push_back(std::move(block));
    }
    return m_shared[size_t(sighting.shared)];
}

// Three pointers to one block end with pointers 3: the Sighting, then 1 from Share, then one
// increment for each of the second and third pointers.
void Dbf_MemoSharing::Add(int64_t block, int64_t recordNumber) {
    Sighting* sighting = m_blocks.Find(block);
    if (!sighting) {
        m_blocks.Add(block, Sighting{recordNumber, -1});
        return;
    }
    SharedBlock& shared = Share(*sighting);
    ++shared.pointers;
    shared.AddRecord(recordNumber);
}

// Shared indices belong to their own m_shared, so a block only the other tally saw gets its
// SharedBlock copied under a new index here. A block both saw is promoted on this side, then takes
// either the other's whole count and records or its single pointer.
void Dbf_MemoSharing::Join(const Dbf_MemoSharing& other) {
    other.m_blocks.ForEach([&](int64_t block, const Sighting& theirs) {
        const SharedBlock* theirShared =
            theirs.shared >= 0 ? &other.m_shared[size_t(theirs.shared)] : nullptr;
        Sighting* mine = m_blocks.Find(block);
        if (!mine) {
            Sighting& added = m_blocks.Add(block, Sighting{theirs.firstRecord, -1});
            if (theirShared) {
                added.shared = int32_t(m_shared.size());
                m_shared.push_back(*theirShared);
            }
            return;
        }
        SharedBlock& shared = Share(*mine);
        if (theirShared) {
            shared.pointers += theirShared->pointers;
            for (int64_t record : theirShared->records)
                shared.AddRecord(record);
        } else {
            ++shared.pointers;
            shared.AddRecord(theirs.firstRecord);
        }
    });
}

// Only blocks named at least twice contribute. A record appearing in two shared blocks is listed
// once after sort and unique. Because each block's list already holds that block's lowest kShown
// records, the cut still keeps the lowest kShown overall.
Dbf_SharedMemos Dbf_MemoSharing::Summary() const {
    Dbf_SharedMemos summary;
    for (const SharedBlock& block : m_shared) {
        summary.pointers += block.pointers;
        ++summary.blocks;
        summary.records.insert(summary.records.end(), block.records.begin(), block.records.end());
    }
    std::sort(summary.records.begin(), summary.records.end());
    summary.records.erase(std::unique(summary.records.begin(), summary.records.end()), summary.records.end());
    if (summary.records.size() > Dbf_SharedMemos::kShown)
        summary.records.resize(Dbf_SharedMemos::kShown);
    return summary;
}

}  // namespace dbf
