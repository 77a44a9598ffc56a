// A value per memo block number, for the readers and writers that must know
// whether a block came up before.
//
// Memo pointers nearly always rise through a table, so a block above every
// one seen so far goes to the end of a sorted array (a few bytes per memo,
// and no allocation per entry); the rare block that comes out of order goes
// to a tree beside it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace dbf {

template <typename Value>
class Dbf_BlockMap {
public:
    // The value kept for block, or null when block is not there.
    Value* Find(int64_t block) {
        if (!m_rising.empty() && block <= m_rising.back().first) {
            const auto at = std::lower_bound(m_rising.begin(), m_rising.end(), block,
                                             [](const Entry& e, int64_t b) { return e.first < b; });
            if (at != m_rising.end() && at->first == block)
                return &at->second;
        }
        const auto other = m_others.find(block);
        return other == m_others.end() ? nullptr : &other->second;
    }
    const Value* Find(int64_t block) const { return const_cast<Dbf_BlockMap*>(this)->Find(block); }

    // Adds a block that Find does not know.
    Value& Add(int64_t block, Value value) {
        if (m_rising.empty() || block > m_rising.back().first) {
            m_rising.emplace_back(block, std::move(value));
            return m_rising.back().second;
        }
        return m_others.emplace(block, std::move(value)).first->second;
    }

    // Calls visit(block, value) for every block, in no particular order.
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (const Entry& e : m_rising)
            visit(e.first, e.second);
        for (const auto& [block, value] : m_others)
            visit(block, value);
    }

    void Clear() {
        m_rising.clear();
        m_others.clear();
    }

private:
    using Entry = std::pair<int64_t, Value>;
    std::vector<Entry> m_rising;
    std::map<int64_t, Value> m_others;
};

}  // namespace dbf
