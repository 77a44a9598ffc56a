// A run of consecutive records as text, for a grid of any size: the rows are
// written into the run's RowArena, and the batch keeps one address, one cell
// count and one bit (the record is flagged deleted) per row. A row may have
// fewer cells than the table has fields: a stop in the middle of a record
// leaves only its leading cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "RowArena.h"

namespace tarven {

class RecordBatch {
public:
    // Rows go into arena, which the batch keeps alive; batches of one run
    // share their run's arena.
    explicit RecordBatch(std::shared_ptr<RowArena> arena) : m_arena(std::move(arena)) {}

    // deleted: the record carries the deletion flag ('*').
    void BeginRow(bool deleted = false);
    void AppendCell(std::string_view text);
    void EndRow();

    int RowCount() const { return int(m_rows.size()); }
    int CellCount(int row) const { return m_cellCounts[size_t(row)]; }
    bool IsDeleted(int row) const { return m_deleted[size_t(row)]; }
    int DeletedCount() const { return m_deletedCount; }
    // The text of a cell; empty for a cell the row does not have.
    std::string_view Cell(int row, int column) const;

private:
    std::shared_ptr<RowArena> m_arena;
    std::vector<const char*> m_rows;
    std::vector<uint16_t> m_cellCounts;
    std::vector<bool> m_deleted;  // a bit a row: tables run to millions of rows
    int m_deletedCount = 0;
    uint16_t m_cellsInRow = 0;
    bool m_rowDeleted = false;
};

}  // namespace tarven
