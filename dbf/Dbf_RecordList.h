// How many findings there were, and the first few records that showed one.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace dbf
