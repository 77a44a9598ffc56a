// The first pass of the Access writer: reads every record once and settles
// the table's columns before anything is written.
//
// A column takes a typed Access type only when every value converts without
// loss, otherwise it is Text (Memo when longer than 255 characters) holding
// the text the preview shows:
//   C      Text of the field's length
//   V      Text of the field's length, trailing blanks kept
//   N, F   Long Integer when there are no decimals, the width is at most 9 and
//          every value is a whole number; else Double when every value is a
//          number of at most 15 significant digits; else Text
//   D      Date/Time when every non-blank value is a valid YYYYMMDD date
//   L      Yes/No when every value is one of T t Y y F f N n (blank, "?" or
//          NULL keep the column Text: Yes/No cannot be empty)
//   I, +   Long Integer
//   Y      Currency: the same count of ten-thousandths
//   B, O   Double (B of Visual FoxPro) when every value is finite: the same
//          IEEE value; else Text
//   T, @, = Date/Time to the millisecond when every non-blank value is a
//          date of the years 100 to 9999; else Text
//   Q, W   OLE Object holding the value's bytes (W held in the record)
//   M      Memo;  G and memos of bytes (W, P, binary M, B of dBASE IV/7):
//          OLE Object holding the memo bytes as stored
//   other  Text (^, a 64-bit integer, has no Jet 4 type that holds them all)
// A binary value kept as Text takes the width of its widest text: 23 for a
// date-time, 24 for a double, 20 for ^.
// NULL: every cell whose _NullFlags bit is set, whatever its column; blank
// N, F, D and L cells; binary doubles and dates stored as zeros (the preview
// shows them empty); a G cell without memo bytes. Text keeps the
// characters as read with the trailing blanks removed (but for V); Memo
// keeps them all.
//
// When some of the surveyed records are flagged deleted, the table gets one
// more column after the fields': Yes/No, named "Deleted" (made unique among
// the fields' names), Yes for those records.
//
// An Access record holds at most 4,000 bytes outside its Memo and OLE columns
// (2,000 characters) and at most 4,060 bytes in all: the widest Text columns
// move to Memo until every possible record fits.
//
// The pass also bounds the size of the file, so that a table that would not
// stay below 2 GB is refused before anything is written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "JetFormat.h"
#include "SourceRecords.h"

namespace output::mdb {

enum class ColumnKind : uint8_t { Text, Memo, Long, Currency, Double, DateTime, Boolean, Ole };

JetType JetTypeOf(ColumnKind kind);
const char* Describe(ColumnKind kind);

struct PlannedColumn {
    std::u16string name;
    int field = 0;  // source field index; -1 for the deletion flag's column
    SourceKind fieldKind = SourceKind::Text;
    ColumnKind kind = ColumnKind::Text;
    uint16_t textLength = 0;  // Text: characters, 1..255
    bool movedToMemo = false;
    bool deletionFlag = false;  // Yes/No: the record is flagged deleted
};

struct TablePlan {
    std::u16string tableName;
    std::vector<PlannedColumn> columns;
    // Long values of at most 64 bytes sit inside the row when every possible
    // row still fits with all of them there.
    bool inlineLongValues = false;
    uint64_t fileBytesBound = 0;    // the file is never larger
    uint64_t longestLongValue = 0;  // stored bytes of the longest Memo/OLE value
    int64_t records = 0;
    int64_t deletedRecords = 0;  // of those records; the deletion flag's column is there when above 0
};

// NULL as the header says.
bool CellIsNull(const SourceRecords& record, int field);
// The bytes of a cell's stored text: trailing blanks removed but for Memo and V.
std::string_view StoredBytes(const SourceRecords& record, int field);

// Counts the pages rows take when each goes on the current page while it fits
// and on a new page otherwise, as the writer places them.
struct PagePacking {
    uint64_t pages = 0;
    size_t used = kDataPageSpace;  // rows and offsets on the current page
    int rows = 0;

    void AddRow(size_t bytes);
    // A long value: one row when it fits one, else a chain of full pages and
    // a last piece on the current page.
    void AddLongValue(uint64_t bytes);
    // Continues with the rows another packing placed from an empty page on:
    // never fewer pages than placing them all in one packing takes.
    void Append(const PagePacking& next);
};

class TableSurvey {
public:
    explicit TableSurvey(const std::vector<SourceField>& fields);
    ~TableSurvey();
    TableSurvey(const TableSurvey&) = delete;
    TableSurvey& operator=(const TableSurvey&) = delete;

    void Add(const SourceRecords& record);
    // Takes in the survey of the records that follow this survey's.
    void Merge(const TableSurvey& next);
    TablePlan Plan(const std::u16string& tableName) const;

private:
    struct FieldState;

    std::vector<SourceField> m_fields;
    std::vector<FieldState> m_states;
    bool m_columnsMayMove = false;
    size_t m_rowOverhead = 0;
    std::vector<PagePacking> m_longValuePages;  // per field
    PagePacking m_rowPages;
    uint64_t m_longest = 0;
    int64_t m_records = 0;
    int64_t m_deletedRecords = 0;
};

}  // namespace output::mdb
