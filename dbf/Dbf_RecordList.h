// How many findings there were, and the first few records that showed one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace dbf {

struct Dbf_RecordList {
    static constexpr size_t kShown = 5;
    int64_t count = 0;           // findings
    int64_t records = 0;         // records with at least one
    int64_t last = 0;            // the last record added
    std::vector<int64_t> first;  // 1-based record numbers, each once
    // Records come in order; a record with several findings is listed once.
    void Add(int64_t recordNumber) {
        ++count;
        if (recordNumber == last)
            return;
        last = recordNumber;
        ++records;
        if (first.size() < kShown)
            first.push_back(recordNumber);
    }
    // Appends the findings of later records.
    void Join(const Dbf_RecordList& later) {
        count += later.count;
        records += later.records;
        if (later.records > 0)
            last = later.last;
        for (int64_t record : later.first)
            if (first.size() < kShown)
                first.push_back(record);
    }
};

// Runs of consecutive records with a finding: how many records, and the
// first few runs (first and last record, 1-based).
struct Dbf_RecordRuns {
    static constexpr size_t kShown = 5;
    int64_t records = 0;
    int64_t runCount = 0;
    std::vector<std::pair<int64_t, int64_t>> first;
    int64_t lastRunStart = 0, last = 0;  // the run records are being added to
    // Records come in order, each once.
    void Add(int64_t recordNumber) {
        ++records;
        if (runCount > 0 && recordNumber == last + 1) {
            last = recordNumber;
            if (!first.empty() && first.back().first == lastRunStart)
                first.back().second = recordNumber;
            return;
        }
        ++runCount;
        lastRunStart = last = recordNumber;
        if (first.size() < kShown)
            first.emplace_back(recordNumber, recordNumber);
    }
    // Appends the runs of later records; a run that goes on across the seam is one run.
    void Join(const Dbf_RecordRuns& later) {
        if (later.records == 0)
            return;
        const bool joins = runCount > 0 && later.first.front().first == last + 1;
        size_t next = 0;
        if (joins) {
            if (!first.empty() && first.back().first == lastRunStart)
                first.back().second = later.first.front().second;
            next = 1;
        }
        for (; next < later.first.size() && first.size() < kShown; ++next)
            first.push_back(later.first[next]);
        records += later.records;
        runCount += later.runCount - (joins ? 1 : 0);
        if (!(joins && later.runCount == 1))
            lastRunStart = later.lastRunStart;
        last = later.last;
    }
};

}  // namespace dbf
