/*
 * Builds a table definition as one byte string and then spreads it over pages. SerializeDefinition
 * fills a zeroed 63-byte header and then appends its sections in a fixed order: real-index counts,
 * column descriptors, column names, real-index entries, logical-index entries and their names,
 * long-value maps, and a closing FF FF. It writes the total length last. PaginateDefinition must
 * be given exactly as many page numbers as DefinitionPageCount returns for that length; it copies
 * the string across the pages and links each page to the next.
 */
#include "TableDefinition.h"

#include <stdexcept>

#include "JetText.h"

namespace output::mdb {
namespace {

constexpr size_t kHeaderBytes = 63;
constexpr size_t kContinuationHeader = 8;
constexpr uint32_t kRealIndexMagic = 0x783;
constexpr size_t kIndexColumnSlots = 10;

// The prefix counts bytes, not characters, so a 5-character name is written as 10 followed by 10
// bytes of text.
void AppendName(std::u16string_view name, ByteString& out) {
    Append16(out, uint16_t(2 * name.size()));
    AppendUtf16(name, out);
}

}  // namespace

ByteString SerializeDefinition(const TableDefinition& d) {
    // Header fields that are never set, such as the last AutoNumber, stay zero because the buffer
    // starts zeroed.
    ByteString out(kHeaderBytes, 0);
    uint8_t* h = out.data();
    h[0] = kPageTableDefinition;
    h[1] = 0x01;
    Put32(h + 12, kDefinitionMagic);
    Put32(h + 16, d.rowCount);
    h[24] = 0x01;
    h[40] = d.tableType;
    uint16_t variableColumns = 0;
    for (const ColumnDefinition& c : d.columns)
        variableColumns += IsVariable(c.type) ? 1 : 0;
    // Offsets 41 and 45 both take the column count, because no deleted columns are ever written.
    Put16(h + 41, uint16_t(d.columns.size()));
    Put16(h + 43, variableColumns);
    Put16(h + 45, uint16_t(d.columns.size()));
    Put32(h + 47, uint32_t(d.logicalIndexes.size()));
    Put32(h + 51, uint32_t(d.realIndexes.size()));
    Put32(h + 55, d.ownedMap);
    Put32(h + 59, d.freeMap);

    // The sections must follow the header's layout, so the 12-byte real-index entries come before
    // the column descriptors.
    for (const RealIndexDefinition& r : d.realIndexes) {
        Append32(out, 0);
        Append32(out, r.distinctKeys);
        Append32(out, 0);
    }
    // Each descriptor is 1+4+2+2+2+2+2+1+1+4+2+2 = 25 bytes.
    for (const ColumnDefinition& c : d.columns) {
        Append8(out, uint8_t(c.type));
        Append32(out, kDefinitionMagic);
        Append16(out, c.number);
        Append16(out, c.variableIndex);
        Append16(out, c.secondNumber);
        Append16(out, kGeneralSortOrder);
        Append16(out, 0);
        Append8(out, c.flags);
        Append8(out, c.compressible ? 0x01 : 0x00);
        Append32(out, 0);
        Append16(out, c.fixedOffset);
        Append16(out, c.length);
    }
    for (const ColumnDefinition& c : d.columns)
        AppendName(c.name, out);
    for (const RealIndexDefinition& r : d.realIndexes) {
        // The check runs before any byte of this index is appended, and the partly built string is
        // discarded when it throws.
        if (r.columns.size() > kIndexColumnSlots)
            throw std::logic_error("an index has at most 10 columns");
        Append32(out, kRealIndexMagic);
        // Each of the 10 slots takes 3 bytes, so an entry is 4+30+4+4+4+1+5 = 52 bytes. Unused
        // slots hold column 0xFFFF with order byte 0.
        for (size_t i = 0; i < kIndexColumnSlots; ++i) {
            Append16(out, i < r.columns.size() ? r.columns[i] : 0xFFFF);
            Append8(out, i < r.columns.size() ? 0x01 : 0x00);
        }
        Append32(out, r.usageMap);
        Append32(out, r.rootPage);
        Append32(out, 0);
        Append8(out, r.flags);
        for (int i = 0; i < 5; ++i)
            Append8(out, 0);
    }
    // Each entry is 4+4+4+1+4+4+1+1+1+4 = 28 bytes.
    for (const LogicalIndexDefinition& l : d.logicalIndexes) {
        Append32(out, kDefinitionMagic);
        Append32(out, l.number);
        Append32(out, l.realIndex);
        Append8(out, 0);            // no related table
        Append32(out, 0xFFFFFFFF);  // related index
        Append32(out, 0);           // related table definition
        Append8(out, 0x04);         // cascade bytes as the engine writes them
        Append8(out, 0x04);
        Append8(out, l.kind);
        Append32(out, 0);
    }
    for (const LogicalIndexDefinition& l : d.logicalIndexes)
        AppendName(l.name, out);
    for (const LongValueMaps& m : d.longValues) {
        Append16(out, m.column);
        Append32(out, m.ownedMap);
        Append32(out, m.freeMap);
    }
    Append16(out, 0xFFFF);
    // The length is written last so that it covers every section and the terminator. Continuation
    // headers added during pagination are not counted.
    Put32(out.data() + 8, uint32_t(out.size()));
    return out;
}

// For example, 10000 bytes gives 1 + (10000-4096+4087)/4088 = 3 pages. A length of 0 still takes
// one page.
size_t DefinitionPageCount(size_t length) {
    if (length <= kPageSize)
        return 1;
    const size_t perPage = kPageSize - kContinuationHeader;
    return 1 + (length - kPageSize + perPage - 1) / perPage;
}

void PaginateDefinition(const ByteString& definition, const std::vector<uint32_t>& pageNumbers,
                        std::vector<ByteString>& pages) {
    if (pageNumbers.size() != DefinitionPageCount(definition.size()))
        throw std::logic_error("definition page count");
    pages.assign(pageNumbers.size(), ByteString(kPageSize, 0));
    size_t at = 0;
    for (size_t p = 0; p < pageNumbers.size(); ++p) {
        ByteString& page = pages[p];
        // The first page needs no extra header, because the string's own bytes 0..7 occupy that
        // place. Their free and next fields are overwritten below.
        const size_t header = p == 0 ? 0 : kContinuationHeader;
        const size_t n = std::min(definition.size() - at, kPageSize - header);
        std::memcpy(page.data() + header, definition.data() + at, n);
        at += n;
        page[0] = kPageTableDefinition;
        page[1] = 0x01;
        const size_t used = header + n;
        // For the third page of a 10000-byte string, 1816 bytes follow the 8-byte header, so used
        // is 1824 and the free field is 4096-1824-8 = 2264.
        Put16(page.data() + 2, uint16_t(used + 8 <= kPageSize ? kPageSize - used - 8 : 0));
        // The last page links to 0.
        Put32(page.data() + 4, p + 1 < pageNumbers.size() ? pageNumbers[p + 1] : 0);
    }
}

}  // namespace output::mdb
