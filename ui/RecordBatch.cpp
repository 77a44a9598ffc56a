/*
 * A row is built by BeginRow, any number of AppendCell calls, then EndRow. The arena holds the
 * text, and EndRow records the row's arena address together with its cell count and deletion flag.
 */
#include "RecordBatch.h"

namespace tarven {

void RecordBatch::BeginRow(bool deleted) {
    m_arena->BeginRow();
    m_cellsInRow = 0;
    m_rowDeleted = deleted;
}

void RecordBatch::AppendCell(std::string_view text) {
    m_arena->AppendCell(text);
    ++m_cellsInRow;
}

void RecordBatch::EndRow() {
    m_rows.push_back(m_arena->EndRow());
    m_cellCounts.push_back(m_cellsInRow);
    m_deleted.push_back(m_rowDeleted);
    m_deletedCount += m_rowDeleted;
}

std::string_view RecordBatch::Cell(int row, int column) const {
    // Any index out of range yields an empty view, so a row with only its leading cells reads as
    // blank past them.
    if (row < 0 || row >= RowCount() || column < 0 || column >= CellCount(row))
        return std::string_view();
    return RowArena::Cell(m_rows[size_t(row)], column);
}

}  // namespace tarven
