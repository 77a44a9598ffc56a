/*
 * Builds usage-map rows and bitmap pages from an ascending list of pages. A set spanning fewer
 * than 512 pages gets an inline row starting at 0, or at its first page when 0 cannot reach the
 * last page. A larger set takes three steps: ReferenceSlots lists the slots it touches, the caller
 * provides a bitmap page for each slot, ReferenceUsageMap records those pages, and BuildBitmapPage
 * fills each one.
 */
#include "UsageMap.h"

#include <stdexcept>

namespace output::mdb {
namespace {

uint32_t InlineStart(const PageList& pages) {
    // Pages {3, 400} use start 0. Pages {600, 700} use start 600 and span 100.
    if (pages.empty() || pages.back() < kPagesPerInlineMap)
        return 0;
    return pages.front();
}

}  // namespace

void SetBits(const PageList& pages, uint32_t start, uint8_t* bitmap, size_t bitmapBytes) {
    // Pages outside the bitmap's range are skipped. The end is computed in 64 bits so that it
    // cannot wrap.
    const uint64_t end = uint64_t(start) + 8 * bitmapBytes;
    for (uint32_t page : pages) {
        if (page < start || page >= end)
            continue;
        const uint32_t bit = page - start;
        bitmap[bit / 8] |= uint8_t(1u << (bit % 8));
    }
}

bool FitsInlineUsageMap(const PageList& pages) {
    return pages.empty() || pages.back() - InlineStart(pages) < kPagesPerInlineMap;
}

ByteString InlineUsageMap(const PageList& pages) {
    if (!FitsInlineUsageMap(pages))
        throw std::logic_error("pages too far apart for an inline usage map");
    ByteString row(kUsageMapRowBytes, 0);
    const uint32_t start = InlineStart(pages);
    Put32(&row[1], start);
    SetBits(pages, start, &row[5], kInlineBitmapBytes);
    return row;
}

std::vector<uint32_t> ReferenceSlots(const PageList& pages) {
    std::vector<uint32_t> slots;
    for (uint32_t page : pages) {
        // Page 40000 falls in slot 1. Ascending input keeps equal slots together, so each slot is
        // listed only once.
        const uint32_t slot = page / kPagesPerBitmapPage;
        if (slots.empty() || slots.back() != slot)
            slots.push_back(slot);
    }
    if (!slots.empty() && slots.back() >= kReferenceSlots)
        throw std::logic_error("page beyond the reach of a reference usage map");
    return slots;
}

ByteString ReferenceUsageMap(const std::vector<uint32_t>& slots, const std::vector<uint32_t>& bitmapPages) {
    ByteString row(kUsageMapRowBytes, 0);
    row[0] = 0x01;
    // Slot k's page number goes at byte 1 + 4k. at() throws if fewer bitmap pages than slots are
    // given.
    for (size_t i = 0; i < slots.size(); ++i)
        Put32(&row[1 + 4 * slots[i]], bitmapPages.at(i));
    return row;
}

void BuildBitmapPage(const PageList& pages, uint32_t slot, uint8_t* page) {
    std::memset(page, 0, kPageSize);
    page[0] = kPageUsageBitmap;
    page[1] = 0x01;
    // Bits start at byte 4, after the four-byte page header.
    SetBits(pages, slot * kPagesPerBitmapPage, page + 4, kPageSize - 4);
}

}  // namespace output::mdb
