// The recovered table inside the database: its columns, where its pages go,
// and how a record becomes a row.
//
// Pages of the written file:
//   0-15   header, global usage map and the system catalog (SystemCatalog.h)
//   16..   the table's definition, then the data pages holding its usage
//          maps: table pages, free-space pages, then two per Memo/OLE column
//   then   data and long-value pages in the order they fill up
//   last   bitmap pages of usage maps whose pages lie too far apart for a row
//
// Row (Jet 4):
//   u16 column count, the fixed area (each fixed column at its offset, NULL
//   ones too; Yes/No takes no room), the variable columns' bytes in column
//   order, u16 end of the variable bytes, u16 offset of each variable column
//   from the last to the first, u16 variable column count, the null mask (bit
//   n for column n: 1 = has a value; for Yes/No the value itself). A table
//   without variable columns has none of the u16s after the fixed area.
#pragma once

#include <memory>

#include "LongValue.h"
#include "SourceRecords.h"
#include "TableDefinition.h"
#include "TablePlan.h"

namespace output::mdb {

constexpr uint32_t kDataTableDefinitionPage = 16;
constexpr size_t kUsageMapRowsPerPage = kDataPageSpace / (kUsageMapRowBytes + 2);

struct DataTableSchema {
    std::vector<ColumnDefinition> columns;  // in column order
    size_t fixedAreaBytes = 0;
    uint16_t variableColumns = 0;
    std::vector<size_t> longValueColumns;  // column numbers of Memo/OLE columns

    static DataTableSchema For(const TablePlan& plan);
    TableDefinition Definition(uint32_t rows, uint32_t ownedMap, uint32_t freeMap,
                               const std::vector<LongValueMaps>& longValueMaps) const;
};

struct DataTableLayout {
    uint32_t definitionPage = kDataTableDefinitionPage;
    uint32_t definitionPages = 0;
    uint32_t firstMapPage = 0;
    uint32_t mapPages = 0;
    size_t mapRows = 0;
    uint32_t firstStreamPage = 0;

    static DataTableLayout For(const TablePlan& plan);
    static DataTableLayout For(const DataTableSchema& schema);
    // The page-row of usage-map row i of the table.
    uint32_t MapRow(size_t i) const {
        return PageRow(firstMapPage + uint32_t(i / kUsageMapRowsPerPage), uint32_t(i % kUsageMapRowsPerPage));
    }
};

class RowEncoder {
public:
    RowEncoder(const TablePlan& plan, const DataTableSchema& schema);

    // The row of a record; its long values go to their columns' pages.
    const ByteString& Encode(const SourceRecords& record,
                             std::vector<std::unique_ptr<LongValueColumn>>& longValues);
    // Memos whose text did not fit into a Memo value and was cut to fit.
    int64_t MemosCut() const { return m_memosCut; }

private:
    const TablePlan& m_plan;
    const DataTableSchema& m_schema;
    ByteString m_row;
    ByteString m_longValue;
    std::vector<uint16_t> m_variableOffsets;
    ByteString m_nullMask;
    int64_t m_memosCut = 0;
};

}  // namespace output::mdb
