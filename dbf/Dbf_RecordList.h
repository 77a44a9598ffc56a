// How many records showed a finding, and the first few of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dbf {

struct Dbf_RecordList {
    static constexpr size_t kShown = 5;
    int64_t count = 0;
    std::vector<int64_t> first;  // 1-based record numbers
    void Add(int64_t recordNumber) {
        ++count;
        if (first.size() < kShown)
            first.push_back(recordNumber);
    }
};

}  // namespace dbf
