// A small reader of Jet 4 files for the tests that look below what the
// readers show: table definitions, usage maps, index leaves, raw rows and
// the global usage map. Written from the published format description, for
// comparing our files with engine-made ones; the acceptance of our files is
// left to the independent readers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

struct MdbColumn {
    std::string name;
    int type = 0;
    int number = 0;
    int variableIndex = 0;
    int secondNumber = 0;
    uint32_t sortInfo = 0;
    int flags = 0;
    int extraFlags = 0;
    int fixedOffset = 0;
    int length = 0;
};

struct MdbRealIndex {
    std::vector<int> columns;
    uint32_t usageMap = 0;
    uint32_t rootPage = 0;
    int flags = 0;
    uint32_t distinctKeys = 0;
    uint32_t firstWord = 0;    // the word before the distinct-key count
    uint32_t unknownWord = 0;  // the word after the root page
};

struct MdbLogicalIndex {
    std::string name;
    uint32_t number = 0;
    uint32_t realIndex = 0;
    int kind = 0;
    int cascadeUpdate = 0, cascadeDelete = 0;
};

struct MdbDefinition {
    uint32_t page = 0;
    std::vector<uint32_t> pages;  // the chain
    uint32_t length = 0;
    uint32_t rows = 0;
    int tableType = 0;
    int maxColumns = 0, variableColumns = 0;
    uint32_t ownedMap = 0, freeMap = 0;
    std::vector<MdbColumn> columns;  // as stored
    std::vector<MdbRealIndex> realIndexes;
    std::vector<MdbLogicalIndex> logicalIndexes;
    struct LongValueMaps {
        int column;
        uint32_t owned, free;
    };
    std::vector<LongValueMaps> longValues;
    const MdbColumn* Column(const std::string& name) const;
};

// A decoded cell: absent when NULL.
struct MdbValue {
    enum Kind { Null, Integer, Real, Bytes, Text, Flag } kind = Null;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;  // Bytes: raw; Text: UTF-8
    bool operator==(const MdbValue& o) const {
        return kind == o.kind && integer == o.integer && real == o.real && bytes == o.bytes;
    }
    std::string Show() const;
};

struct MdbRow {
    uint32_t page = 0;
    int row = 0;
    std::vector<uint8_t> raw;
    std::map<std::string, MdbValue> cells;
};

class MdbInspector {
public:
    explicit MdbInspector(const std::string& path);
    bool Ok() const { return !m_bytes.empty(); }
    uint32_t PageCount() const { return uint32_t(m_bytes.size() / 4096); }
    const uint8_t* Page(uint32_t page) const { return m_bytes.data() + size_t(page) * 4096; }

    MdbDefinition Definition(uint32_t page) const;
    // Pages named by the usage map at a page-row pointer.
    std::vector<uint32_t> UsageMapPages(uint32_t pointer) const;
    std::vector<uint8_t> RowBytes(uint32_t page, int row) const;
    std::vector<uint8_t> RowBytes(uint32_t pointer) const {
        return RowBytes(pointer >> 8, int(pointer & 0xFF));
    }
    // Rows in the table's data pages, in page and row order; long values are
    // followed into their pages.
    std::vector<MdbRow> Rows(const MdbDefinition& definition) const;
    // The entries of an index leaf page, in stored order.
    std::vector<std::vector<uint8_t>> LeafEntries(uint32_t page) const;
    // Pages page 1 marks as free (bit set), within the range it covers, and
    // the end of that range.
    std::set<uint32_t> GlobalFreePages(uint64_t* rangeEnd = nullptr) const;
    // The table definition page of each catalog entry of type 1, by name.
    std::map<std::string, uint32_t> Tables() const;

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace testing_support
