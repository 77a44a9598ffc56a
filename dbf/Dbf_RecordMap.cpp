#include "Dbf_RecordMap.h"

#include <algorithm>

#include "Dbf_Layout.h"

namespace dbf {
namespace {

// Records a resumed stride must show whole before it is believed.
constexpr int kRecordsToResume = 6;
// How far from a break the stride is looked for, in record lengths.
constexpr int kSearchRecords = 4;
constexpr size_t kMostResyncs = 64;

bool IsFlag(int b) {
    return b == ' ' || b == '*';
}

}  // namespace

int64_t Dbf_RecordMap::Offset(int64_t record) const {
    auto run = std::upper_bound(runs.begin(), runs.end(), record,
                                [](int64_t r, const Dbf_RecordRun& x) { return r < x.firstRecord; });
    --run;
    return run->offset + (record - run->firstRecord) * length;
}

Dbf_RecordMap MapRecords(Dbf_File& file, int64_t start, int32_t length, int64_t minimumPartial,
                         const std::function<bool(int64_t offset)>& looksWhole,
                         const std::atomic<int>& running) {
    Dbf_RecordMap map;
    map.length = length;
    map.runs.push_back({0, start});
    if (length <= 0)
        return map;
    const int64_t fileEnd = file.Length();
    const int64_t end = fileEnd > 0 && file.ByteAt(fileEnd - 1) == kEndOfFile ? fileEnd - 1 : fileEnd;
    // Whole records from offset on, up to kRecordsToResume (fewer where the data ends first).
    const auto wholeRun = [&](int64_t offset) {
        int whole = 0, tried = 0;
        for (int64_t at = offset; tried < kRecordsToResume && at + length <= end; at += length, ++tried)
            whole += looksWhole(at);
        return tried > 0 && whole == tried ? tried : 0;
    };

    int64_t record = 0;
    int64_t pos = start;
    while (pos + length <= end && running.load() != 0) {
        // One record without its flag is damage inside a record; two in a row lose the stride.
        const bool lost = !IsFlag(file.ByteAt(pos)) &&
                          (pos + 2 * int64_t(length) > end || !IsFlag(file.ByteAt(pos + length)));
        if (lost) {
            // The nearest offset, ahead (bytes slipped in) or within the last
            // record (bytes lost), where whole records follow again.
            int64_t resumed = -1;
            for (int64_t d = 1; d <= kSearchRecords * int64_t(length) && resumed < 0; ++d) {
                if (d % length == 0)
                    continue;
                for (int64_t q : {pos + d, d < length ? pos - d : int64_t(-1)})
                    if (q > map.runs.back().offset && q + length <= end && wholeRun(q) >= 2) {
                        resumed = q;
                        break;
                    }
            }
            if (resumed >= 0) {
                // A flag column this often lost is no flag column: the stride is kept.
                if (map.resyncs.size() >= kMostResyncs) {
                    Dbf_RecordMap plain;
                    plain.length = length;
                    plain.runs.push_back({0, start});
                    plain.recordCount = (end - start) / length;
                    return plain;
                }
                map.resyncs.push_back({record, resumed, resumed - pos});
                map.runs.push_back({record, resumed});
                pos = resumed;
                continue;
            }
            // Junk after an end mark: no record follows.
            if (file.ByteAt(pos) == kEndOfFile) {
                map.junkAfterEnd = fileEnd - pos;
                map.recordCount = record;
                return map;
            }
        }
        ++record;
        pos += length;
    }
    map.recordCount = record;
    const int64_t rest = end - pos;
    if (rest >= minimumPartial && rest > 1 && rest < length && IsFlag(file.ByteAt(pos))) {
        map.partialRecordBytes = rest;
        ++map.recordCount;
    }
    return map;
}

}  // namespace dbf
