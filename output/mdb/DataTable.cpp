/*
 * Turns a TablePlan into Jet column definitions and page positions, and encodes each record into a
 * row. DataTableSchema::For numbers the columns, gives fixed columns their offsets and gives
 * variable columns their order. DataTableLayout::For sizes the definition pages and the usage-map
 * pages that follow them. RowEncoder::Encode reuses its buffers for every record and sends Memo
 * and OLE values to the LongValueColumn stores, which must be given in the order of
 * longValueColumns.
 */
#include "DataTable.h"

#include <stdexcept>

#include "ValueConversion.h"

namespace output::mdb {
namespace {

// This error is thrown when a cell no longer converts the way the plan expected.
const char* const kChanged = "a value changed between the two readings of the table";

// The stored bytes of a non-NULL Text or Memo cell. A binary number or date
// kept as text is never empty: its text must have been asked for.
std::string_view TextBytes(const SourceRecords& record, int field) {
    // An empty cell of any other kind is simply empty text.
    const std::string_view bytes = StoredBytes(record, field);
    const SourceKind kind = record.Fields()[size_t(field)].kind;
    if (bytes.empty() && (kind == SourceKind::Double || kind == SourceKind::DateTime))
        throw std::logic_error("the text of a binary value was not made (SourceRecords::ShowText)");
    return bytes;
}

}  // namespace

DataTableSchema DataTableSchema::For(const TablePlan& plan) {
    DataTableSchema schema;
    for (size_t i = 0; i < plan.columns.size(); ++i) {
        const PlannedColumn& p = plan.columns[i];
        ColumnDefinition c;
        c.name = p.name;
        c.type = JetTypeOf(p.kind);
        // Both the column number and the second number are the column's index in the plan.
        c.number = uint16_t(i);
        c.secondNumber = uint16_t(i);
        c.compressible = c.type == JetType::Text || c.type == JetType::Memo;
        if (IsVariable(c.type)) {
            c.flags = kColumnUpdatable;
            // Variable columns are numbered in column order, starting at 0.
            c.variableIndex = schema.variableColumns++;
            // A Text column's length counts bytes of UTF-16, so a 50-character column gets 100.
            // Memo and OLE columns get 0.
            c.length = c.type == JetType::Text ? uint16_t(2 * p.textLength) : 0;
            // This list is kept in column order, the same order Encode uses for its
            // longValueIndex.
            if (IsLongValue(c.type))
                schema.longValueColumns.push_back(i);
        } else {
            c.flags = kColumnFixed | kColumnUpdatable;
            c.variableIndex = schema.variableColumns;  // variable columns before it
            c.length = c.type == JetType::Boolean ? 1 : uint16_t(FixedSize(c.type));
            // Offsets are a running sum: a Long column followed by a Double gives offsets 0 and 4
            // and a 12-byte fixed area.
            c.fixedOffset = uint16_t(schema.fixedAreaBytes);
            schema.fixedAreaBytes += FixedSize(c.type);
        }
        schema.columns.push_back(c);
    }
    return schema;
}

TableDefinition DataTableSchema::Definition(uint32_t rows, uint32_t ownedMap, uint32_t freeMap,
                                            const std::vector<LongValueMaps>& longValueMaps) const {
    TableDefinition d;
    d.tableType = 0x4E;
    d.rowCount = rows;
    d.ownedMap = ownedMap;
    d.freeMap = freeMap;
    d.columns = columns;
    d.longValues = longValueMaps;
    return d;
}

DataTableLayout DataTableLayout::For(const DataTableSchema& schema) {
    DataTableLayout layout;
    const std::vector<LongValueMaps> maps(schema.longValueColumns.size());
    // The definition is serialised with zero counts and one empty LongValueMaps per Memo or OLE
    // column, only to find how many pages it takes.
    const size_t length = SerializeDefinition(schema.Definition(0, 0, 0, maps)).size();
    layout.definitionPages = uint32_t(DefinitionPageCount(length));
    layout.firstMapPage = layout.definitionPage + layout.definitionPages;
    // There is one table-page map row and one free-space map row, plus two rows per Memo or OLE
    // column. For example, three Memo columns give 8 rows. The page count is rounded up.
    layout.mapRows = 2 + 2 * schema.longValueColumns.size();
    layout.mapPages = uint32_t((layout.mapRows + kUsageMapRowsPerPage - 1) / kUsageMapRowsPerPage);
    layout.firstStreamPage = layout.firstMapPage + layout.mapPages;
    return layout;
}

DataTableLayout DataTableLayout::For(const TablePlan& plan) {
    return For(DataTableSchema::For(plan));
}

RowEncoder::RowEncoder(const TablePlan& plan, const DataTableSchema& schema)
    : m_plan(plan),
      m_schema(schema),
      m_variableOffsets(schema.variableColumns),
      m_nullMask((schema.columns.size() + 7) / 8) {}

const ByteString& RowEncoder::Encode(const SourceRecords& record,
                                     std::vector<std::unique_ptr<LongValueColumn>>& longValues) {
    ByteString& row = m_row;
    // The fixed area starts zeroed, so NULL fixed columns and unused bytes are stored as zeros.
    row.assign(2 + m_schema.fixedAreaBytes, 0);
    Put16(row.data(), uint16_t(m_schema.columns.size()));
    // The mask is reused across records, so it must be cleared for each one.
    std::fill(m_nullMask.begin(), m_nullMask.end(), 0);
    size_t longValueIndex = 0;

    for (size_t i = 0; i < m_plan.columns.size(); ++i) {
        const PlannedColumn& p = m_plan.columns[i];
        const ColumnDefinition& c = m_schema.columns[i];
        // Only the record's deleted state sets this column's bit. The cell itself is never read.
        if (p.deletionFlag) {
            // Yes/No keeps its value in the null mask alone.
            if (record.Deleted())
                m_nullMask[i / 8] |= uint8_t(1u << (i % 8));
            continue;
        }
        const bool null = CellIsNull(record, p.field);
        if (IsVariable(c.type))
            m_variableOffsets[c.variableIndex] = uint16_t(row.size());
        bool hasValue = !null;
        uint8_t* fixed = row.data() + 2 + c.fixedOffset;
        switch (p.kind) {
            case ColumnKind::Long:
            case ColumnKind::Double: {
                if (null)
                    break;
                if (p.fieldKind == SourceKind::Integer) {
                    Put32(fixed, uint32_t(record.Integer(p.field)));
                    break;
                }
                if (p.fieldKind == SourceKind::Double) {
                    // The value must still convert exactly as it did when the plan was made.
                    // Otherwise the table changed between the readings.
                    if (record.Binary(p.field) != BinaryValue::Fits)
                        throw std::runtime_error(kChanged);
                    PutDouble(fixed, record.Real(p.field));
                    break;
                }
                // A value kept as text is parsed again. A Long column also requires that the
                // number fits in 32 bits.
                ParsedNumber number;
                if (!ParseNumber(record.Cell(p.field), number) ||
                    (p.kind == ColumnKind::Long && !number.fitsLong))
                    throw std::runtime_error(kChanged);
                if (p.kind == ColumnKind::Long)
                    Put32(fixed, uint32_t(number.longValue));
                else
                    PutDouble(fixed, number.value);
                break;
            }
            case ColumnKind::Currency:
                if (!null)
                    Put64(fixed, uint64_t(record.Integer(p.field)));
                break;
            case ColumnKind::DateTime: {
                double date = 0;
                if (null)
                    break;
                if (p.fieldKind == SourceKind::DateTime) {
                    if (record.Binary(p.field) != BinaryValue::Fits)
                        throw std::runtime_error(kChanged);
                    date = record.Real(p.field);
                } else if (!ParseDate(record.Cell(p.field), date)) {
                    throw std::runtime_error(kChanged);
                }
                PutDouble(fixed, date);
                break;
            }
            case ColumnKind::Boolean:
                // Yes/No has no bytes in the row. Its bit is set only for a true value, so NULL
                // and false are stored alike.
                hasValue = ParseLogical(record.Cell(p.field)) == Logical::True;
                break;
            case ColumnKind::Text:
                if (!null)
                    record.Text().Append(TextBytes(record, p.field), c.compressible, row);
                break;
            case ColumnKind::Memo:
            case ColumnKind::Ole: {
                // The store is taken before the NULL test, so each Memo or OLE column stays paired
                // with its own store even when a value is missing.
                LongValueColumn& store = *longValues[longValueIndex++];
                if (null)
                    break;
                if (p.kind == ColumnKind::Ole) {
                    const std::string_view bytes = record.Bytes(p.field);
                    store.Store(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                m_plan.inlineLongValues, row);
                } else {
                    const CodePageText& text = record.Text();
                    const std::string_view bytes = TextBytes(record, p.field);
                    // When the direct size fits in one long value, the text is converted straight
                    // into the store's page through the callback, with no intermediate buffer.
                    if (const size_t size = text.MemoDirectSize(bytes, c.compressible);
                        size != text.kNotDirect && size <= kMaxLongValueBytes) {
                        // Converted straight into the long-value page.
                        store.StoreMade(size, m_plan.inlineLongValues, row,
                                        [&](uint8_t* at) { text.PutDirect(bytes, size, at); });
                    } else {
                        m_longValue.clear();
                        // AppendMemo returns true when it cut the text, and that counts toward
                        // MemosCut.
                        m_memosCut += text.AppendMemo(bytes, c.compressible, kMaxLongValueBytes, m_longValue);
                        store.Store(m_longValue.data(), m_longValue.size(), m_plan.inlineLongValues, row);
                    }
                }
                break;
            }
        }
        if (hasValue)
            m_nullMask[i / 8] |= uint8_t(1u << (i % 8));
    }

    // The trailer is the end of the variable bytes, then the column offsets from last to first,
    // then their count. A table with no variable columns has none of it.
    if (m_schema.variableColumns > 0) {
        Append16(row, uint16_t(row.size()));
        for (size_t k = m_variableOffsets.size(); k-- > 0;)
            Append16(row, m_variableOffsets[k]);
        Append16(row, m_schema.variableColumns);
    }
    row.insert(row.end(), m_nullMask.begin(), m_nullMask.end());
    // A logic_error is thrown when the row is longer than kMaxRowBytes.
    if (row.size() > kMaxRowBytes)
        throw std::logic_error("a row exceeds the Access row limit");
    // The returned reference is m_row, so the next call to Encode overwrites it.
    return row;
}

}  // namespace output::mdb
