// Where each record of a damaged table starts, when bytes were slipped into
// or lost from the middle of its records, its last record was cut, or junk
// follows its end mark. The rules read record r at a fixed stride from the
// first; deep recovery follows the deletion-flag column instead. Where it is
// lost for more than one record, the original stride is tried first: records
// overwritten in place leave the ones after them where they were. Only when
// the records after a nearby offset read better than at the original stride
// is the stride taken up again there.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "Dbf_File.h"

namespace dbf {

// Records from firstRecord on start at offset, one record length apart.
struct Dbf_RecordRun {
    int64_t firstRecord = 0;
    int64_t offset = 0;
};

// Where the stride was taken up again: the record, and how many bytes were
// skipped to reach it (negative when records overlap: bytes were lost).
struct Dbf_Resync {
    int64_t record = 0;  // 0-based
    int64_t offset = 0;
    int64_t skipped = 0;
};

// Records first..last (0-based) lost their flags, and the original stride
// resumed after them: they were overwritten in place and read as stored.
struct Dbf_OverwrittenRun {
    int64_t first = 0;
    int64_t last = 0;
};

struct Dbf_RecordMap {
    int32_t length = 0;               // the record length
    std::vector<Dbf_RecordRun> runs;  // at least one, the first from record 0
    std::vector<Dbf_Resync> resyncs;
    std::vector<Dbf_OverwrittenRun> overwritten;
    int64_t recordCount = 0;
    // The last record is cut after this many bytes (0: it is whole); its
    // fields past the cut are empty.
    int64_t partialRecordBytes = 0;
    int64_t junkAfterEnd = 0;  // bytes after an end mark that hold no record

    bool Plain() const {
        return runs.size() <= 1 && overwritten.empty() && partialRecordBytes == 0 && junkAfterEnd == 0;
    }
    bool Overwritten(int64_t record) const;
    int64_t Offset(int64_t record) const;
};

// Maps the records of the given length from start. recordFit(offset) says
// how a record at the offset reads: -1 when it does not look whole (no
// deletion flag, or a cell that does not read as its type), else how many of
// its cells of a checked type read as their type. The shortest whole field
// sets how short a cut record may be and still be shown (minimumPartial bytes).
Dbf_RecordMap MapRecords(Dbf_File& file, int64_t start, int32_t length, int64_t minimumPartial,
                         const std::function<int(int64_t offset)>& recordFit,
                         const std::atomic<int>& running);

}  // namespace dbf
