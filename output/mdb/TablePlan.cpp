/*
 * Plans a table in a first pass over the records. A TableSurvey is created from the source fields,
 * and Add is called once for each record in order. Surveys of later ranges of records may be
 * folded in with Merge. Per-field flags start true only where a field's source kind could take a
 * typed column, and they are cleared by the first value that does not convert. PagePacking
 * counters replay how the writer places rows and long values. Plan then chooses each column's
 * kind, adds the deletion column, moves Text columns to Memo until rows fit, and turns the counted
 * pages into fileBytesBound.
 */
#include "TablePlan.h"

#include <algorithm>
#include <stdexcept>

#include "DataTable.h"
#include "LongValue.h"
#include "ObjectNames.h"
#include "TableDefinition.h"
#include "UsageMap.h"
#include "ValueConversion.h"

namespace output::mdb {
namespace {

// The limit on a row's bytes outside its Memo and OLE columns.
constexpr size_t kMaxNonLongValueBytes = 4000;  // 2,000 characters of Text
// The size counted for a value whose column may end up with any fixed type.
constexpr size_t kLargestFixedValue = 8;

// Plan always makes these kinds Memo or OLE Object.
bool HeldAsLongValue(SourceKind kind) {
    return kind == SourceKind::Memo || kind == SourceKind::BinaryMemo || kind == SourceKind::Bytes;
}

// Kinds whose column is typed whatever the values are.
bool AlwaysTyped(SourceKind kind) {
    // Plan gives these kinds Long, Currency, Memo or OLE without looking at the values.
    return kind == SourceKind::Integer || kind == SourceKind::Currency || HeldAsLongValue(kind);
}

struct RowShape {
    size_t nonLongValueBytes = 0;
    size_t longValues = 0;
    size_t variables = 0;
    size_t columns = 0;
    // Row size is 2, plus fixed and Text bytes, plus a cost for each long value, plus 4 + 2 per
    // variable column when there are any, plus one null bit per column rounded up to bytes. For
    // example, 60 value bytes, one long value costing L, and 3 variable columns out of 3 gives
    // 2+60+L+10+1 = 73+L.
    size_t Bytes(size_t perLongValue) const {
        return 2 + nonLongValueBytes + longValues * perLongValue + (variables ? 4 + 2 * variables : 0) +
               (columns + 7) / 8;
    }
};

// Text counts 2 bytes per character, its size with no compression. Long values are counted here
// and priced only by Bytes.
RowShape ShapeOf(const std::vector<PlannedColumn>& columns) {
    RowShape shape;
    shape.columns = columns.size();
    for (const PlannedColumn& c : columns) {
        const JetType type = JetTypeOf(c.kind);
        if (IsLongValue(type))
            ++shape.longValues;
        else if (c.kind == ColumnKind::Text)
            shape.nonLongValueBytes += 2 * size_t(c.textLength);
        else
            shape.nonLongValueBytes += FixedSize(type);
        if (IsVariable(type))
            ++shape.variables;
    }
    return shape;
}

bool RowFits(const RowShape& shape, size_t perLongValue) {
    // A row must pass both limits: bytes outside long values, and total bytes.
    return shape.nonLongValueBytes <= kMaxNonLongValueBytes && shape.Bytes(perLongValue) <= kMaxRowBytes;
}

}  // namespace

JetType JetTypeOf(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Text:
            return JetType::Text;
        case ColumnKind::Memo:
            return JetType::Memo;
        case ColumnKind::Long:
            return JetType::Long;
        case ColumnKind::Currency:
            return JetType::Currency;
        case ColumnKind::Double:
            return JetType::Double;
        case ColumnKind::DateTime:
            return JetType::DateTime;
        case ColumnKind::Boolean:
            return JetType::Boolean;
        case ColumnKind::Ole:
            return JetType::Ole;
    }
    // Reached only for a value outside the enum.
    return JetType::Text;
}

const char* Describe(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Text:
            return "Text";
        case ColumnKind::Memo:
            return "Memo";
        case ColumnKind::Long:
            return "Long Integer";
        case ColumnKind::Currency:
            return "Currency";
        case ColumnKind::Double:
            return "Double";
        case ColumnKind::DateTime:
            return "Date/Time";
        case ColumnKind::Boolean:
            return "Yes/No";
        case ColumnKind::Ole:
            return "OLE Object";
    }
    return "Text";
}

// An explicit null flag wins first. After that, only the listed kinds can be empty: a binary memo
// with no bytes, blank Number, Date and Logical text, and binary values marked Blank. Every other
// cell counts as present.
bool CellIsNull(const SourceRecords& record, int field) {
    if (record.IsNull(field))
        return true;
    switch (record.Fields()[size_t(field)].kind) {
        case SourceKind::BinaryMemo:
            return record.Bytes(field).empty();
        case SourceKind::Number:
        case SourceKind::Date:
        case SourceKind::Logical:
            return IsBlank(record.Cell(field));
        case SourceKind::Double:
        case SourceKind::DateTime:
            return record.Binary(field) == BinaryValue::Blank;
        default:
            return false;
    }
}

std::string_view StoredBytes(const SourceRecords& record, int field) {
    const std::string_view bytes = record.Bytes(field);
    const SourceKind kind = record.Fields()[size_t(field)].kind;
    // Memo and Varchar keep trailing blanks; every other kind loses them.
    return kind == SourceKind::Memo || kind == SourceKind::Varchar ? bytes
                                                                   : record.Text().TrimTrailingBlanks(bytes);
}

void PagePacking::AddRow(size_t bytes) {
    // Each row costs its bytes plus a 2-byte offset slot. Because used starts at kDataPageSpace,
    // the first row always opens page 1, even a 0-byte row.
    if (rows == kMaxRowsPerPage || used + bytes + 2 > kDataPageSpace) {
        ++pages;
        used = 0;
        rows = 0;
    }
    used += bytes + 2;
    ++rows;
}

void PagePacking::AddLongValue(uint64_t bytes) {
    if (bytes <= kMaxLongValueRowBytes) {
        AddRow(size_t(bytes));
        return;
    }
    // A long value too big for one row takes one page for each full piece. Its last piece is
    // placed like a row 4 bytes longer.
    const LongValueChain chain = LongValueChain::For(bytes);
    pages += chain.fullPieces;
    AddRow(chain.lastPieceBytes + 4);
}

void PagePacking::Append(const PagePacking& next) {
    // Next-fit packing that starts on a partly used page opens no more
    // pages than the same rows started on an empty one.
    if (next.pages == 0)
        return;
    // This packing's partly used page is treated as closed, and the next packing's pages are added
    // whole. The next packing's current page then becomes the one to fill.
    pages += next.pages;
    used = next.used;
    rows = next.rows;
}

// Each flag stays true only while every value seen so far converts to that type.
struct TableSurvey::FieldState {
    bool longFits = false;
    bool doubleFits = false;
    bool dateFits = false;
    bool logicalFits = false;
};

TableSurvey::TableSurvey(const std::vector<SourceField>& fields)
    : m_fields(fields), m_states(fields.size()), m_longValuePages(fields.size()) {
    // The widest any row can be, whatever the columns become.
    RowShape worst;
    worst.columns = fields.size();
    for (size_t i = 0; i < fields.size(); ++i) {
        FieldState& s = m_states[i];
        const SourceField& f = fields[i];
        // At most 9 digits with no decimals cannot exceed 999,999,999, which is within the 32-bit
        // range.
        s.longFits = f.kind == SourceKind::Number && f.decimals == 0 && f.length <= 9;
        s.doubleFits = f.kind == SourceKind::Number || f.kind == SourceKind::Double;
        s.dateFits = f.kind == SourceKind::Date || f.kind == SourceKind::DateTime;
        s.logicalFits = f.kind == SourceKind::Logical;
        // A field of unknown type costs at least 8 bytes, and 2 per character when wider. Width 3
        // gives max(6, 8) = 8; width 100 gives 200.
        if (HeldAsLongValue(f.kind))
            ++worst.longValues;
        else if (AlwaysTyped(f.kind))
            worst.nonLongValueBytes += kLargestFixedValue;
        else
            worst.nonLongValueBytes +=
                std::max<size_t>(2 * size_t(std::max(f.textWidth, 1)), kLargestFixedValue);
    }
    // In the worst case every column is counted as variable.
    worst.variables = fields.size();
    // When even this worst row fits, no Text column can later move to Memo, so Add may size every
    // value as Text or a fixed value.
    m_columnsMayMove = !RowFits(worst, kLongValueHeader);
    // The null mask counts the deletion flag's column too, which may come.
    m_rowOverhead = 2 + 4 + 2 * fields.size() + (fields.size() + 8) / 8;
}

TableSurvey::~TableSurvey() = default;

void TableSurvey::Add(const SourceRecords& record) {
    // The overhead counts every field as variable plus one null bit for a possible deletion
    // column. For 10 fields that is 2+4+20+18/8 = 28.
    size_t rowBytes = m_rowOverhead;
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const SourceField& f = m_fields[i];
        FieldState& s = m_states[i];
        uint64_t stored = 0;  // bytes of the value as Text, Memo or OLE
        // Integer and Currency values keep stored at 0, and the fixed branch below prices them at
        // 8. Double and DateTime are priced at their widest text in case they stay Text.
        if (!CellIsNull(record, int(i))) {
            if (f.kind == SourceKind::BinaryMemo || f.kind == SourceKind::Bytes)
                stored = record.Bytes(int(i)).size();
            else if (f.kind == SourceKind::Double || f.kind == SourceKind::DateTime)
                stored = 2 + size_t(f.textWidth);  // as Text: at most its widest text, compressed
            else if (f.kind == SourceKind::Memo)
                stored = record.Text().MemoStoredSize(StoredBytes(record, int(i)), true, kMaxLongValueBytes);
            else if (f.kind != SourceKind::Integer && f.kind != SourceKind::Currency)
                // Text that may move to Memo takes no more room there than as Text.
                stored = record.Text().StoredSize(StoredBytes(record, int(i)), true);
        }

        const bool longValue = HeldAsLongValue(f.kind);
        // This branch covers long-value kinds, and also any field that may still become Memo once
        // columns can move.
        if (longValue || (m_columnsMayMove && !AlwaysTyped(f.kind))) {
            // Inline (header and bytes) or in long-value pages: count both.
            rowBytes += stored <= kMaxInlineLongValue
                            ? size_t(stored) + kLongValueHeader
                            : std::max<size_t>(kLongValueHeader, longValue ? 0 : stored);
            // Pages are counted whether or not the column ends up Memo, so the bound holds in
            // either case.
            if (stored > 0)
                m_longValuePages[i].AddLongValue(stored);
            m_longest = std::max(m_longest, stored);
        } else {
            const bool text = f.kind == SourceKind::Text || f.kind == SourceKind::Varchar;
            // Text and Varchar count their stored bytes. Other kinds count at least 8, in case
            // they become a fixed type.
            rowBytes += std::max<size_t>(size_t(stored), text ? 0 : kLargestFixedValue);
        }

        const std::string_view cell = record.Cell(int(i));
        switch (f.kind) {
            case SourceKind::Number:
                // Blank cells leave the flags alone. One parse serves both flags, and text that
                // does not parse clears both.
                if ((s.longFits || s.doubleFits) && !IsBlank(cell)) {
                    ParsedNumber number;
                    if (!ParseNumber(cell, number)) {
                        s.longFits = s.doubleFits = false;
                    } else {
                        s.longFits = s.longFits && number.fitsLong;
                        s.doubleFits = s.doubleFits && number.fitsDouble;
                    }
                }
                break;
            case SourceKind::Date: {
                double date;
                // Blank dates stay possible; only a non-blank invalid date clears the flag.
                if (s.dateFits && !IsBlank(cell) && !ParseDate(cell, date))
                    s.dateFits = false;
                break;
            }
            case SourceKind::Logical:
                // A NULL cell is empty: no Yes/No value.
                if (s.logicalFits && ParseLogical(cell) == Logical::Unknown)
                    s.logicalFits = false;
                break;
            case SourceKind::Double:
                // Binary values that the typed column cannot hold end the Double or Date/Time
                // choice.
                s.doubleFits = s.doubleFits && record.Binary(int(i)) != BinaryValue::NotFits;
                break;
            case SourceKind::DateTime:
                s.dateFits = s.dateFits && record.Binary(int(i)) != BinaryValue::NotFits;
                break;
            default:
                break;
        }
    }
    // Plan guarantees that every row fits, so the estimate is capped at the largest row.
    m_rowPages.AddRow(std::min(rowBytes, kMaxRowBytes));
    ++m_records;
    m_deletedRecords += record.Deleted();
}

// This indexes the next survey by this survey's field count, so both must come from the same
// fields. The packings must be appended in record order.
void TableSurvey::Merge(const TableSurvey& next) {
    for (size_t i = 0; i < m_states.size(); ++i) {
        FieldState& s = m_states[i];
        const FieldState& n = next.m_states[i];
        s.longFits = s.longFits && n.longFits;
        s.doubleFits = s.doubleFits && n.doubleFits;
        s.dateFits = s.dateFits && n.dateFits;
        s.logicalFits = s.logicalFits && n.logicalFits;
        m_longValuePages[i].Append(next.m_longValuePages[i]);
    }
    m_rowPages.Append(next.m_rowPages);
    m_longest = std::max(m_longest, next.m_longest);
    m_records += next.m_records;
    m_deletedRecords += next.m_deletedRecords;
}

TablePlan TableSurvey::Plan(const std::u16string& tableName) const {
    TablePlan plan;
    plan.tableName = tableName;
    plan.records = m_records;
    plan.deletedRecords = m_deletedRecords;
    plan.longestLongValue = m_longest;

    std::vector<std::string> names;
    for (const SourceField& f : m_fields)
        names.push_back(f.name);
    // Last, so that the fields keep their own names and this one gives way.
    names.push_back("Deleted");
    // columnNames has one more entry than the fields. The last entry is used only when a deletion
    // column is added.
    const std::vector<std::u16string> columnNames = ColumnNamesFromFields(names);
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const SourceField& f = m_fields[i];
        const FieldState& s = m_states[i];
        PlannedColumn c;
        c.name = columnNames[i];
        c.field = int(i);
        c.fieldKind = f.kind;
        // Widths are clamped to 1..255. Wider fields become Memo below, before any typed kind is
        // tried.
        c.textLength = uint16_t(std::clamp(f.textWidth, 1, 255));
        // The order of the checks decides ties. A field that fits both Long and Double becomes
        // Long, and a width above 255 becomes Memo even when its values are numbers.
        if (f.kind == SourceKind::Memo)
            c.kind = ColumnKind::Memo;
        else if (f.kind == SourceKind::BinaryMemo || f.kind == SourceKind::Bytes)
            c.kind = ColumnKind::Ole;
        else if (f.kind == SourceKind::Integer)
            c.kind = ColumnKind::Long;
        else if (f.kind == SourceKind::Currency)
            c.kind = ColumnKind::Currency;
        else if (f.textWidth > 255)
            c.kind = ColumnKind::Memo;
        else if (s.longFits)
            c.kind = ColumnKind::Long;
        else if (s.doubleFits)
            c.kind = ColumnKind::Double;
        else if (s.dateFits)
            c.kind = ColumnKind::DateTime;
        else if (s.logicalFits)
            c.kind = ColumnKind::Boolean;
        else
            c.kind = ColumnKind::Text;
        plan.columns.push_back(c);
    }
    // The deletion column has no source field and always comes after the fields' columns.
    if (m_deletedRecords > 0) {
        PlannedColumn c;
        c.name = columnNames.back();
        c.field = -1;
        c.kind = ColumnKind::Boolean;
        c.deletionFlag = true;
        plan.columns.push_back(c);
    }

    // The widest Text columns (the last of equals first) become Memo until
    // every possible row fits.
    while (!RowFits(ShapeOf(plan.columns), kLongValueHeader)) {
        // Each pass moves one Text column. With >=, the last of several equally wide columns wins.
        // The loop ends only when rows fit, or it throws once no Text is left.
        PlannedColumn* widest = nullptr;
        for (PlannedColumn& c : plan.columns)
            if (c.kind == ColumnKind::Text && (!widest || c.textLength >= widest->textLength))
                widest = &c;
        if (!widest)
            throw std::logic_error("no Text column left to move to Memo");
        widest->kind = ColumnKind::Memo;
        widest->movedToMemo = true;
    }
    // Inline long values are allowed only if the row still fits with every long value at its
    // header plus the largest inline size.
    plan.inlineLongValues = RowFits(ShapeOf(plan.columns), kLongValueHeader + kMaxInlineLongValue);

    // The file: fixed pages, the definition, its usage-map pages, the rows,
    // the long values, and the bitmap pages of maps too spread for a row.
    const DataTableLayout layout = DataTableLayout::For(plan);
    // The count starts at the layout's first stream page plus the counted row pages.
    uint64_t pages = layout.firstStreamPage + m_rowPages.pages;

    // plan.columns[i] matches field i because the fields' columns are pushed first and in order.
    // The deletion column is not counted here.
    size_t maps = 2;  // the table's pages and page 1
    for (size_t i = 0; i < m_fields.size(); ++i) {
        pages += m_longValuePages[i].pages;
        maps += IsLongValue(JetTypeOf(plan.columns[i].kind)) ? 1 : 0;
    }
    // Maps of a file within 512 pages always fit a row.
    if (pages > kPagesPerInlineMap) {
        // Each map may need a bitmap page for every slot up to the estimate. For example, 100000
        // pages and 3 maps give (100000+51)/32736+1 = 4 slots, adding 12 pages.
        const uint64_t slots = (pages + uint64_t(maps) * kReferenceSlots) / kPagesPerBitmapPage + 1;
        pages += uint64_t(maps) * slots;
    }
    // The bound is the page count times the page size.
    plan.fileBytesBound = pages * kPageSize;
    return plan;
}

}  // namespace output::mdb
