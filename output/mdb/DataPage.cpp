/*
 * Builds one data page in memory. Reset writes the header. Each added row is carved from the end
 * of the page downwards, with its offset appended after the header. Bytes zeroes the gap between
 * the offsets and the rows only when the page is read.
 */
#include "DataPage.h"

#include <stdexcept>

namespace output::mdb {

void DataPage::Reset(uint32_t owner) {
    // Only the header is cleared here. Bytes clears the free room later.
    std::memset(m_page.data(), 0, kDataPageHeader);
    m_page[0] = kPageData;
    m_page[1] = 0x01;
    Put16(&m_page[2], uint16_t(kDataPageSpace));
    Put32(&m_page[4], owner);
    m_used = 0;
    m_rowStart = kPageSize;
    m_rows = 0;
}

uint8_t* DataPage::AddUninitialised(size_t n, int& rowNumber) {
    if (!Fits(n))
        throw std::logic_error("row does not fit the data page");
    // The row goes just below the previous one.
    m_rowStart -= n;
    Put16(&m_page[kDataPageHeader + 2 * size_t(m_rows)], uint16_t(m_rowStart));
    rowNumber = m_rows++;
    // Each row uses its own bytes plus a two-byte offset entry.
    m_used += n + 2;
    Put16(&m_page[2], uint16_t(kDataPageSpace - m_used));
    Put16(&m_page[12], uint16_t(m_rows));
    return &m_page[m_rowStart];
}

const uint8_t* DataPage::Bytes() const {
    const size_t offsetsEnd = kDataPageHeader + 2 * size_t(m_rows);
    // This works on a const page through the mutable buffer.
    std::memset(&m_page[offsetsEnd], 0, m_rowStart - offsetsEnd);
    return m_page.data();
}

int DataPage::Add(const uint8_t* row, size_t n) {
    int number = 0;
    uint8_t* at = AddUninitialised(n, number);
    if (n)
        std::memcpy(at, row, n);
    return number;
}

}  // namespace output::mdb
