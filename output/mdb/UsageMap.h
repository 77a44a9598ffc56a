// Usage maps: the set of pages that belong to a table, an index or a
// long-value column, stored as one row of a data page.
//
// Inline map:    00, u32 start page, bitmap; bit i (LSB first) set means page
//                start + i is in the set. 64 bitmap bytes cover 512 pages.
// Reference map: 01, then 17 u32 page numbers; slot k, when not 0, names a
//                bitmap page (type 0x05: 05 01 00 00, then 4092 bitmap bytes)
//                covering pages k * 32736 .. k * 32736 + 32735.
// Both are 69 bytes long, so a map's row can be placed before its pages are
// known. The global map on page 1 uses the opposite meaning (bit set = page
// free) and may be a longer inline row.
#pragma once

#include <functional>
#include <vector>

#include "JetFormat.h"

namespace output::mdb {

constexpr size_t kUsageMapRowBytes = 69;
constexpr size_t kInlineBitmapBytes = 64;
constexpr uint32_t kPagesPerInlineMap = kInlineBitmapBytes * 8;
constexpr uint32_t kPagesPerBitmapPage = (kPageSize - 4) * 8;
constexpr size_t kReferenceSlots = (kUsageMapRowBytes - 1) / 4;

// Pages in ascending order.
using PageList = std::vector<uint32_t>;

// A 69-byte inline row whose set bits are the pages; they must lie within 512
// pages of the first. start 0 is used whenever it covers them, as Access does.
ByteString InlineUsageMap(const PageList& pages);
bool FitsInlineUsageMap(const PageList& pages);

// Slots a reference map of these pages needs, ascending.
std::vector<uint32_t> ReferenceSlots(const PageList& pages);
// The 69-byte reference row, given the bitmap page of each needed slot.
ByteString ReferenceUsageMap(const std::vector<uint32_t>& slots, const std::vector<uint32_t>& bitmapPages);
// The bitmap page of one slot.
void BuildBitmapPage(const PageList& pages, uint32_t slot, uint8_t* page);

// Sets bit (page - start) of a bitmap for each page inside its range.
void SetBits(const PageList& pages, uint32_t start, uint8_t* bitmap, size_t bitmapBytes);

}  // namespace output::mdb
