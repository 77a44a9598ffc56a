// Writes an Access 2000-2003 (Jet 4) database holding one table, record by
// record, following a TablePlan settled by a first pass over the records.
// The page layout is described in DataTable.h and SystemCatalog.h.
#pragma once

#include <cstdio>
#include <memory>

#include "DataTable.h"
#include "PageFile.h"
#include "SourceRecords.h"
#include "TablePlan.h"

namespace output::mdb {

class MdbTableWriter {
public:
    // file is open for writing and empty; creationDate is an OLE date.
    MdbTableWriter(const TablePlan& plan, std::FILE* file, double creationDate);

    // Raises std::runtime_error when the file cannot be written or would
    // reach 2 GB.
    void WriteRecord(const SourceRecords& record);
    // Writes the definition, the catalog, the usage maps and page 0.
    void Finish();

    int64_t RowsWritten() const { return m_rows; }
    // Memos cut to the most a Memo value stores.
    int64_t MemosCut() const { return m_encoder.MemosCut(); }
    uint32_t PageCount() const { return m_file.PageCount(); }

private:
    // The 69-byte row of a usage map; bitmap pages are allocated for maps too
    // spread out for an inline row.
    ByteString UsageMapRow(const PageList& pages);
    // The single-page map of the last page of a list, where rows could still go.
    static ByteString FreeSpaceMapRow(const PageList& pages);
    void WriteGlobalUsageMap();

    const TablePlan& m_plan;
    DataTableSchema m_schema;
    DataTableLayout m_layout;
    double m_creationDate;
    PageFile m_file;
    RowEncoder m_encoder;
    std::vector<std::unique_ptr<LongValueColumn>> m_longValues;

    DataPage m_dataPage;
    uint32_t m_dataPageNumber = 0;
    PageList m_dataPages;
    int64_t m_rows = 0;
    // Bitmap pages of reference usage maps, written by Finish.
    std::vector<std::pair<uint32_t, ByteString>> m_bitmapPages;
};

}  // namespace output::mdb
