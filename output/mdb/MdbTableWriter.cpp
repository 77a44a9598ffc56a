/*
 * Writes a one-table database in two phases. WriteRecord encodes each record and packs the rows
 * into data pages, writing a page once the next row will not fit, while Memo and OLE values go to
 * each column's long-value pages. Finish writes the last pages, the table's usage-map pages, the
 * definition, the catalog, page 1's global usage map, the bitmap pages and page 0, in that order.
 * The layout fixes the pages for the definition, maps and catalog; data, long-value and bitmap
 * pages are allocated as the file grows. The global map is built after the other allocations so it
 * can mark every page past the file's end as free.
 */
#include "MdbTableWriter.h"

#include <stdexcept>

#include "DatabaseHeaderPage.h"
#include "SystemCatalog.h"
#include "UsageMap.h"

namespace output::mdb {
namespace {

constexpr uint32_t kGlobalMapPage = 1;
// The global map row may take what page 1 leaves beside its second row.
constexpr size_t kMaxGlobalBitmapBytes = kDataPageSpace - 2 * 2 - kUsageMapRowBytes - 5;

}  // namespace

// The initialisers depend on the declaration order: m_layout reads m_schema, and m_file starts at
// m_layout.firstStreamPage.
MdbTableWriter::MdbTableWriter(const TablePlan& plan, std::FILE* file, double creationDate)
    : m_plan(plan),
      m_schema(DataTableSchema::For(plan)),
      m_layout(DataTableLayout::For(m_schema)),
      m_creationDate(creationDate),
      m_file(file, m_layout.firstStreamPage),
      m_encoder(plan, m_schema),
      m_dataPage(m_layout.definitionPage) {
    // One column per long-value column of the schema, in the same order, each allocating from
    // m_file.
    for (size_t i = 0; i < m_schema.longValueColumns.size(); ++i)
        m_longValues.push_back(std::make_unique<LongValueColumn>(m_file));
}

void MdbTableWriter::WriteRecord(const SourceRecords& record) {
    // Encoding may already place Memo and OLE values on their own pages before the row itself is
    // placed.
    const ByteString& row = m_encoder.Encode(record, m_longValues);
    // The Empty test keeps a fresh page from being written out before it holds a row.
    if (!m_dataPage.Empty() && !m_dataPage.Fits(row.size())) {
        m_file.Write(m_dataPageNumber, m_dataPage.Bytes());
        m_dataPage.Reset(m_layout.definitionPage);
    }
    // A page number is taken only when the first row goes on the page.
    if (m_dataPage.Empty()) {
        m_dataPageNumber = m_file.Allocate();
        m_dataPages.push_back(m_dataPageNumber);
    }
    m_dataPage.Add(row);
    ++m_rows;
}

// An inline map when the pages fit one row; otherwise one bitmap page per slot, kept in
// m_bitmapPages until Finish writes them.
ByteString MdbTableWriter::UsageMapRow(const PageList& pages) {
    if (FitsInlineUsageMap(pages))
        return InlineUsageMap(pages);
    const std::vector<uint32_t> slots = ReferenceSlots(pages);
    std::vector<uint32_t> bitmapPages;
    for (uint32_t slot : slots) {
        bitmapPages.push_back(m_file.Allocate());
        ByteString page(kPageSize);
        BuildBitmapPage(pages, slot, page.data());
        m_bitmapPages.emplace_back(bitmapPages.back(), std::move(page));
    }
    return ReferenceUsageMap(slots, bitmapPages);
}

ByteString MdbTableWriter::FreeSpaceMapRow(const PageList& pages) {
    // E.g. pages {5, 9, 12} give the inline map of {12}; an empty list gives an empty map.
    return InlineUsageMap(pages.empty() ? PageList() : PageList{pages.back()});
}

void MdbTableWriter::WriteGlobalUsageMap() {
    // Bit set = page free: every page from the end of the file to the end
    // of the map's range, and none before.
    ByteString row;
    // Sets the bits from max(start, page count) up to start + 8 * bytes, e.g. start 0, 4 bytes and
    // 10 pages set bits 10..31.
    const auto freeFromEnd = [this](uint32_t start, uint8_t* bitmap, size_t bytes) {
        for (uint64_t page = std::max<uint64_t>(start, m_file.PageCount());
             page < start + 8 * uint64_t(bytes); ++page)
            bitmap[(page - start) / 8] |= uint8_t(1u << ((page - start) % 8));
    };
    // Rounds the page count up to whole 4-byte units, e.g. 100 pages give 16 bytes, and never goes
    // below kInlineBitmapBytes.
    const size_t inlineBytes = std::max<size_t>(kInlineBitmapBytes, (m_file.PageCount() + 31) / 32 * 4);
    if (inlineBytes <= kMaxGlobalBitmapBytes) {
        // The first 5 bytes stay zero; the bitmap starts after them.
        row.assign(5 + inlineBytes, 0);
        freeFromEnd(0, &row[5], inlineBytes);
    } else {
        // Too many pages for one row: a reference map whose bitmap pages
        // cover the file, themselves included.
        std::vector<uint32_t> slots, bitmapPages;
        // Each allocation grows the page count, so the test runs again until the slots also cover
        // the bitmap pages.
        while (slots.size() * kPagesPerBitmapPage < m_file.PageCount()) {
            slots.push_back(uint32_t(slots.size()));
            bitmapPages.push_back(m_file.Allocate());
        }
        for (size_t i = 0; i < slots.size(); ++i) {
            ByteString page(kPageSize, 0);
            page[0] = kPageUsageBitmap;
            page[1] = 0x01;
            // A 4-byte page header, then 4092 bytes of bitmap.
            freeFromEnd(slots[i] * kPagesPerBitmapPage, &page[4], kPageSize - 4);
            m_bitmapPages.emplace_back(bitmapPages[i], std::move(page));
        }
        row = ReferenceUsageMap(slots, bitmapPages);
    }
    DataPage page(kGlobalMapPage);
    page.Add(row);
    page.Add(ByteString(kUsageMapRowBytes, 0));
    m_file.Write(kGlobalMapPage, page.Bytes());
}

void MdbTableWriter::Finish() {
    // The open data page and the long-value pages reach the file before the maps are built.
    if (!m_dataPage.Empty())
        m_file.Write(m_dataPageNumber, m_dataPage.Bytes());
    for (const std::unique_ptr<LongValueColumn>& column : m_longValues)
        column->Flush();

    // The table's usage maps: its data pages, then two per long-value column.
    std::vector<ByteString> mapRows = {UsageMapRow(m_dataPages), FreeSpaceMapRow(m_dataPages)};
    std::vector<LongValueMaps> longValueMaps;
    for (size_t i = 0; i < m_longValues.size(); ++i) {
        const PageList& pages = m_longValues[i]->Pages();
        mapRows.push_back(UsageMapRow(pages));
        mapRows.push_back(FreeSpaceMapRow(pages));
        // The column's maps are rows 2 + 2i and 3 + 2i, matching the order they were pushed.
        longValueMaps.push_back(LongValueMaps{uint16_t(m_schema.longValueColumns[i]),
                                              m_layout.MapRow(2 + 2 * i), m_layout.MapRow(3 + 2 * i)});
    }
    for (uint32_t p = 0; p < m_layout.mapPages; ++p) {
        DataPage page(0);
        // Page p takes rows p * kUsageMapRowsPerPage up to the next page's first row or the last
        // row.
        for (size_t r = p * kUsageMapRowsPerPage;
             r < std::min(mapRows.size(), (p + 1) * kUsageMapRowsPerPage); ++r)
            page.Add(mapRows[r]);
        m_file.Write(m_layout.firstMapPage + p, page.Bytes());
    }

    // The row count is narrowed to 32 bits.
    const ByteString definition = SerializeDefinition(
        m_schema.Definition(uint32_t(m_rows), m_layout.MapRow(0), m_layout.MapRow(1), longValueMaps));
    std::vector<uint32_t> definitionPages;
    for (uint32_t p = 0; p < m_layout.definitionPages; ++p)
        definitionPages.push_back(m_layout.definitionPage + p);
    std::vector<ByteString> pages;
    PaginateDefinition(definition, definitionPages, pages);
    for (size_t p = 0; p < pages.size(); ++p)
        m_file.Write(definitionPages[p], pages[p]);

    const std::vector<ByteString> catalog =
        BuildSystemCatalog(m_plan.tableName, m_layout.definitionPage, m_creationDate);
    for (uint32_t p = 0; p < catalog.size(); ++p)
        m_file.Write(kCatalogFirstPage + p, catalog[p]);

    // Comes after every other allocation, since its bitmap follows the final page count.
    WriteGlobalUsageMap();
    // Written after the global map, whose reference case can add bitmap pages of its own.
    for (const auto& [number, page] : m_bitmapPages)
        m_file.Write(number, page);
    // Page 0 goes last, after every other page is written.
    m_file.Write(0, BuildDatabaseHeaderPage(m_creationDate));
    m_file.Flush();
}

}  // namespace output::mdb
