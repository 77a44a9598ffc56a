// Memo and OLE values ("long values").
//
// In the row such a value is a 12-byte header:
//   0   3 bytes  length of the value
//   3   1 byte   0x80 inline: the bytes follow the header in the row
//                0x40 one row of a long-value page holds them
//                0x00 a chain of long-value rows holds them
//   4   u32      page-row of the (first) long-value row; 0 when inline
//   8   u32      0
// Long-value pages are data pages whose owner is "LVAL". A chained row is
// the next row's page-row (0 in the last) and up to 4072 bytes; a full
// piece fills a page of its own. Each Memo/OLE column keeps its own pages,
// listed in the column's usage map, never in the table's.
#pragma once

#include "DataPage.h"
#include "PageFile.h"
#include "UsageMap.h"

namespace output::mdb {

constexpr size_t kLongValueHeader = 12;
constexpr size_t kMaxInlineLongValue = 64;
// The length field has 24 bits.
constexpr uint64_t kMaxLongValueBytes = (uint64_t(1) << 24) - 1;

struct LongValueChain {
    uint64_t fullPieces = 0;    // pieces of 4072 bytes, a page each
    size_t lastPieceBytes = 0;  // 1..4072
    static LongValueChain For(uint64_t bytes) {
        LongValueChain chain;
        chain.fullPieces = (bytes - 1) / kLongValueChunk;
        chain.lastPieceBytes = size_t(bytes - chain.fullPieces * kLongValueChunk);
        return chain;
    }
};

class LongValueColumn {
public:
    explicit LongValueColumn(PageFile& file) : m_file(file), m_page(kLongValueOwner) {}

    // Appends the value's 12-byte header (and, inline, its bytes) to the row.
    void Store(const uint8_t* bytes, size_t n, bool inlineAllowed, ByteString& row);
    // The same for a value of n bytes that put(uint8_t* at) writes, straight
    // into its place where it takes one row.
    template <typename Put>
    void StoreMade(size_t n, bool inlineAllowed, ByteString& row, const Put& put) {
        if (n == 0 || n > kMaxLongValueRowBytes || (inlineAllowed && n <= kMaxInlineLongValue)) {
            m_made.resize(n);
            put(m_made.data());
            Store(m_made.data(), n, inlineAllowed, row);
            return;
        }
        uint8_t* at = nullptr;
        const uint32_t pointer = PlaceRow(n, at);
        put(at);
        AppendSingleRowHeader(row, n, pointer);
    }
    // Writes the page being filled.
    void Flush();
    // The pages of this column, ascending.
    const PageList& Pages();

private:
    uint32_t PlaceRow(const uint8_t* head, size_t headBytes, const uint8_t* bytes, size_t n);
    // Makes room for a row of n bytes: its page-row, and where it goes.
    uint32_t PlaceRow(size_t n, uint8_t*& at);
    static void AppendSingleRowHeader(ByteString& row, size_t n, uint32_t pointer);
    void WriteFullPiece(uint32_t page, uint32_t next, const uint8_t* bytes);

    PageFile& m_file;
    DataPage m_page;
    uint32_t m_pageNumber = 0;
    bool m_open = false;
    PageList m_pages;
    DataPage m_scratch{kLongValueOwner};
    ByteString m_made;  // values StoreMade does not put in place
};

}  // namespace output::mdb
