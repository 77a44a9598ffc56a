/*
 * Places Memo and OLE values. Store chooses inline bytes in the row, one row on the column's open
 * long-value page, or a chain whose full pieces take pages of their own; each case appends the
 * 12-byte header to the caller's row. PlaceRow keeps one open page per column and writes it out
 * when the next row does not fit. Pages records pages in the order they are claimed, so Pages
 * sorts them before returning.
 */
#include "LongValue.h"

#include <algorithm>
#include <stdexcept>

namespace output::mdb {
namespace {

enum : uint8_t { kInline = 0x80, kSingleRow = 0x40, kChain = 0x00 };

// The length takes 3 little-endian bytes, e.g. 5000 gives 88 13 00.
void AppendHeader(ByteString& row, size_t n, uint8_t kind, uint32_t pointer) {
    row.push_back(uint8_t(n));
    row.push_back(uint8_t(n >> 8));
    row.push_back(uint8_t(n >> 16));
    row.push_back(kind);
    Append32(row, pointer);
    Append32(row, 0);
}

}  // namespace

uint32_t LongValueColumn::PlaceRow(size_t n, uint8_t*& at) {
    // A page is allocated only when a row must go on it, so no empty page is left open.
    if (m_open && !m_page.Fits(n))
        Flush();
    if (!m_open) {
        m_page.Reset(kLongValueOwner);
        m_pageNumber = m_file.Allocate();
        m_pages.push_back(m_pageNumber);
        m_open = true;
    }
    int rowNumber = 0;
    at = m_page.AddUninitialised(n, rowNumber);
    return PageRow(m_pageNumber, uint32_t(rowNumber));
}

uint32_t LongValueColumn::PlaceRow(const uint8_t* head, size_t headBytes, const uint8_t* bytes, size_t n) {
    uint8_t* at = nullptr;
    const uint32_t pointer = PlaceRow(headBytes + n, at);
    // head may be null when headBytes is 0; the guards keep memcpy from seeing a null pointer.
    if (headBytes)
        std::memcpy(at, head, headBytes);
    if (n)
        std::memcpy(at + headBytes, bytes, n);
    return pointer;
}

void LongValueColumn::AppendSingleRowHeader(ByteString& row, size_t n, uint32_t pointer) {
    AppendHeader(row, n, kSingleRow, pointer);
}

// Each full piece is one 4076-byte row on a fresh scratch page, written at once and not kept open.
void LongValueColumn::WriteFullPiece(uint32_t page, uint32_t next, const uint8_t* bytes) {
    m_scratch.Reset(kLongValueOwner);
    int rowNumber = 0;
    uint8_t* at = m_scratch.AddUninitialised(4 + kLongValueChunk, rowNumber);
    Put32(at, next);
    std::memcpy(at + 4, bytes, kLongValueChunk);
    m_file.Write(page, m_scratch.Bytes());
}

void LongValueColumn::Store(const uint8_t* bytes, size_t n, bool inlineAllowed, ByteString& row) {
    if (n > kMaxLongValueBytes)
        throw std::logic_error("long value beyond 16 MB");
    // An empty value is always inline, even when inline is not allowed; up to 64 bytes go inline
    // only when allowed.
    if (n == 0 || (inlineAllowed && n <= kMaxInlineLongValue)) {
        AppendHeader(row, n, kInline, 0);
        AppendBytes(row, bytes, n);
        return;
    }
    if (n <= kMaxLongValueRowBytes) {
        AppendHeader(row, n, kSingleRow, PlaceRow(nullptr, 0, bytes, n));
        return;
    }
    // The full pieces on pages of their own, the last piece where rows go;
    // each piece points at the next.
    const LongValueChain chain = LongValueChain::For(n);
    std::vector<uint32_t> fullPages(chain.fullPieces);
    for (uint32_t& page : fullPages)
        page = m_file.Allocate();
    const uint8_t noNext[4] = {0, 0, 0, 0};
    // The last piece is placed first so its page-row is known when the full pieces are written;
    // its next pointer is 0.
    const uint32_t last =
        PlaceRow(noNext, 4, bytes + chain.fullPieces * kLongValueChunk, chain.lastPieceBytes);
    for (size_t i = 0; i < fullPages.size(); ++i) {
        // Each full piece is row 0 of its page and points at the next one, the last at the final
        // row.
        const uint32_t next = i + 1 < fullPages.size() ? PageRow(fullPages[i + 1], 0) : last;
        WriteFullPiece(fullPages[i], next, bytes + i * kLongValueChunk);
    }
    m_pages.insert(m_pages.end(), fullPages.begin(), fullPages.end());
    AppendHeader(row, n, kChain, PageRow(fullPages.front(), 0));
}

const PageList& LongValueColumn::Pages() {
    std::sort(m_pages.begin(), m_pages.end());
    return m_pages;
}

// Does nothing when no page is open, so a second call is harmless.
void LongValueColumn::Flush() {
    if (!m_open)
        return;
    m_file.Write(m_pageNumber, m_page.Bytes());
    m_open = false;
}

}  // namespace output::mdb
