// One data page (type 0x01) being filled with rows.
//
//   0   01 01
//   2   u16 free bytes: 4096 - 14 - sum of (2 + row length)
//   4   u32 owner: the table's definition page; 0 for usage-map pages;
//       "LVAL" for long-value pages; 1 for page 1
//   8   u32 0
//   12  u16 row count
//   14  u16 offset of each row, row 0 first
// Rows are packed from the end of the page downwards: row 0 ends at 4096,
// row i ends where row i-1 starts. At most 255 rows.
#pragma once

#include <array>

#include "JetFormat.h"

namespace output::mdb {

class DataPage {
public:
    explicit DataPage(uint32_t owner = 0) { Reset(owner); }

    void Reset(uint32_t owner);
    bool Fits(size_t rowBytes) const {
        return m_rows < kMaxRowsPerPage && m_used + rowBytes + 2 <= kDataPageSpace;
    }
    // Adds a row and returns its number; the row must fit.
    int Add(const uint8_t* row, size_t n);
    int Add(const ByteString& row) { return Add(row.data(), row.size()); }
    // Makes room for a row of n bytes and returns where to write it.
    uint8_t* AddUninitialised(size_t n, int& rowNumber);

    int RowCount() const { return m_rows; }
    bool Empty() const { return m_rows == 0; }
    // The page; the room between the offsets and the rows is zeros.
    const uint8_t* Bytes() const;

private:
    // Reset leaves the room between the offsets and the rows as the last
    // page had it: Bytes clears it, so each byte is written once.
    mutable std::array<uint8_t, kPageSize> m_page;
    size_t m_used = 0;  // rows and offset entries
    size_t m_rowStart = kPageSize;
    int m_rows = 0;
};

}  // namespace output::mdb
