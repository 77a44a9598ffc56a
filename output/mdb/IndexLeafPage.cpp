/*
 * Builds index leaf pages. IndexKey collects key columns as 7F-prefixed bytes, and Entry copies
 * them and appends the row pointer. BuildIndexLeaf sorts the finished entries bytewise, packs them
 * from offset 480, and marks entry starts and the end in the bitmap.
 */
#include "IndexLeafPage.h"

#include <algorithm>
#include <stdexcept>

#include "JetText.h"

namespace output::mdb {
namespace {

constexpr size_t kBitmapOffset = 27;
constexpr size_t kFirstEntry = 480;
constexpr uint8_t kAscendingValue = 0x7F;

}  // namespace

IndexKey& IndexKey::Long(int32_t value) {
    // Flipping the sign bit makes byte order follow signed order: -1 becomes 7F FF FF FF, 0
    // becomes 80 00 00 00.
    const uint32_t flipped = uint32_t(value) ^ 0x80000000u;
    m_bytes.push_back(kAscendingValue);
    for (int shift = 24; shift >= 0; shift -= 8)
        m_bytes.push_back(uint8_t(flipped >> shift));
    return *this;
}

IndexKey& IndexKey::Text(std::u16string_view plainName) {
    m_bytes.push_back(kAscendingValue);
    AppendTextIndexKey(plainName, m_bytes);
    return *this;
}

// Only the low 24 bits of page are kept, e.g. page 0x012345, row 7 gives 01 23 45 07; being const,
// one key can complete several entries.
ByteString IndexKey::Entry(uint32_t page, uint8_t row) const {
    ByteString entry = m_bytes;
    entry.push_back(uint8_t(page >> 16));
    entry.push_back(uint8_t(page >> 8));
    entry.push_back(uint8_t(page));
    entry.push_back(row);
    return entry;
}

ByteString BuildIndexLeaf(uint32_t tablePage, std::vector<ByteString> entries) {
    // Vector comparison is lexicographic with a shorter prefix first, which is the order the leaf
    // needs.
    std::sort(entries.begin(), entries.end());
    ByteString page(kPageSize, 0);
    page[0] = kPageIndexLeaf;
    page[1] = 0x01;
    Put32(&page[4], tablePage);
    size_t at = kFirstEntry;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (at + entries[i].size() > kPageSize)
            throw std::logic_error("index entries do not fit one leaf page");
        if (i > 0) {
            // Bits count from offset 480, e.g. with 9-byte entries the second starts at 489,
            // setting bit 1 of byte 28.
            const size_t bit = at - kFirstEntry;
            page[kBitmapOffset + bit / 8] |= uint8_t(1u << (bit % 8));
        }
        std::memcpy(&page[at], entries[i].data(), entries[i].size());
        at += entries[i].size();
    }
    if (!entries.empty()) {
        const size_t bit = at - kFirstEntry;
        page[kBitmapOffset + bit / 8] |= uint8_t(1u << (bit % 8));
    }
    // With no entries no bit is set and the free count is 4096 - 480 = 3616.
    Put16(&page[2], uint16_t(kPageSize - at));
    return page;
}

}  // namespace output::mdb
