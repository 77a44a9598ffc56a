/*
 * Reads source records one at a time and splits each into per-field views for the Access writer.
 * The constructor classifies every field once with KindOf, and ReadCells dispatches on that kind
 * to fill m_nulls, m_bytes, m_cells and m_values. Those views point into m_record, m_memos or
 * m_cellText, which the next read overwrites, so a record's cells must be used before the next one
 * is read. NextBytes copies a record and ReadCells decodes it, so a record can be skipped before
 * its memos are read.
 */
#include "SourceRecords.h"

#include <cmath>
#include <cstring>

#include "Dbf_BinaryValue.h"
#include "ValueConversion.h"

namespace output::mdb {
namespace {

using dbf::ValueEncoding;

// The bytes a binary kind's value takes, as its encoding requires.
int ValueSize(ValueEncoding encoding) {
    // Int32 encodings take 4 bytes and all others 8. KindOf compares this size with the field
    // length, and Decode reads exactly this many bytes.
    switch (encoding) {
        case ValueEncoding::Int32LE:
        case ValueEncoding::Int32BESignFlip:
            return 4;
        default:
            return 8;
    }
}

// Characters of the widest text the preview shows for a value of the kind.
int TextWidth(SourceKind kind, int length) {
    switch (kind) {
        case SourceKind::Integer:
            return 11;  // -2147483648
        case SourceKind::Currency:
            return 21;  // -922337203685477.5808
        case SourceKind::Double:
            return 24;  // -2.2250738585072014e-308
        case SourceKind::DateTime:
            return 23;  // 2024-02-29 13:45:30.123
        case SourceKind::Shown:
            return 20;  // -9223372036854775808
        // Hex text takes two digits per byte, so a 10-byte field shows up to 20 characters. Other
        // kinds show at most one character per byte of the field.
        case SourceKind::Bytes:
            return 2 * length;  // hex
        default:
            return length;
    }
}

}  // namespace

SourceRecords::SourceRecords(dbf::Dbf_Connection& connection, int fieldCount)
    : m_connection(connection),
      m_text(connection.CodePage()),
      m_showText(size_t(fieldCount)),
      m_span(connection.FieldSpan()),
      m_nulls(size_t(fieldCount)),
      m_bytes(size_t(fieldCount)),
      m_memos(size_t(fieldCount)),
      m_cells(size_t(fieldCount)),
      m_values(size_t(fieldCount)) {
    // A byte's text takes at most three bytes; a binary value's text (a
    // number, a date) at most 24.
    m_cellText.reserve(3 * m_span + 32 * size_t(fieldCount));
    // GetFieldName takes a 1-based field number, while Field takes the 0-based index.
    for (int i = 0; i < fieldCount; ++i) {
        const dbf::Dbf_Field& d = connection.Field(i);
        m_sourceFields.push_back(&d);
        const SourceKind kind = KindOf(d);
        m_fields.push_back(SourceField{connection.GetFieldName(i + 1), d.type, kind, d.Length(),
                                       d.DecimalCount(), TextWidth(kind, d.Length())});
    }
}

// Memo and text encodings are classified by the type letter. A binary encoding gets its numeric
// kind only when the field length matches ValueSize, so an Int32LE field of length 8 becomes
// Shown.
SourceKind SourceRecords::KindOf(const dbf::Dbf_Field& field) {
    switch (field.encoding) {
        case ValueEncoding::MemoDigits:
        case ValueEncoding::MemoBinary:
            // Binary memos keep their bytes as OLE objects do.
            return field.type == 'G' || field.binaryMemo ? SourceKind::BinaryMemo : SourceKind::Memo;
        case ValueEncoding::Text:
            switch (field.type) {
                case 'N':
                case 'F':
                    return SourceKind::Number;
                case 'D':
                    return SourceKind::Date;
                case 'L':
                    return SourceKind::Logical;
                default:
                    return SourceKind::Text;
            }
        case ValueEncoding::Varchar:
            return SourceKind::Varchar;
        case ValueEncoding::Varbinary:
        case ValueEncoding::BinaryHex:
            return SourceKind::Bytes;
        default:
            break;
    }
    // A width other than the encoding's is shown in hex: kept as that text.
    if (field.length != ValueSize(field.encoding))
        return SourceKind::Shown;
    switch (field.encoding) {
        case ValueEncoding::Int32LE:
        case ValueEncoding::Int32BESignFlip:
            return SourceKind::Integer;
        case ValueEncoding::CurrencyLE:
            return SourceKind::Currency;
        case ValueEncoding::DoubleLE:
        case ValueEncoding::DoubleBEOrdered:
            return SourceKind::Double;
        case ValueEncoding::DateTimeLE:
        case ValueEncoding::TimestampBE:
            return SourceKind::DateTime;
        default:
            // Int64LE: Jet 4 has no 64-bit integer; Currency would scale it
            // out of range. Its text keeps every value.
            return SourceKind::Shown;
    }
}

void SourceRecords::ShowText(int field) {
    // Each later ReadCells reads this flag, so the setting applies from the next record read.
    m_showText[size_t(field)] = 1;
}

// The engine's reading of the bytes, the one the preview shows.
void SourceRecords::Decode(SourceKind kind, ValueEncoding encoding, const uint8_t* bytes, Value& value) {
    const dbf::Dbf_BinaryValue read = dbf::ReadBinaryValue(encoding, bytes, size_t(ValueSize(encoding)));
    // Fits is the default; the other branches override it where needed.
    value.state = BinaryValue::Fits;
    switch (read.kind) {
        case dbf::Dbf_BinaryValue::Kind::Empty:
            value.state = BinaryValue::Blank;
            return;
        case dbf::Dbf_BinaryValue::Kind::Integer:
            value.integer = read.integer;
            return;
        case dbf::Dbf_BinaryValue::Kind::Real:
            value.real = read.real;
            // NaN and the infinities have no Access value that readers take.
            if (kind == SourceKind::Double && !std::isfinite(value.real))
                value.state = BinaryValue::NotFits;
            return;
        case dbf::Dbf_BinaryValue::Kind::DateTime: {
            // The ordinal is moved to days from the OLE epoch before the range check. A day
            // outside the Access range is NotFits and leaves real as it was.
            const int64_t day = read.ordinal - kOrdinalOfOleEpoch;
            if (day < kFirstAccessDay || day > kLastAccessDay)
                value.state = BinaryValue::NotFits;
            else
                value.real = OleDateTime(day, read.msOfDay);
            return;
        }
        case dbf::Dbf_BinaryValue::Kind::Unreadable:
            value.state = BinaryValue::NotFits;
            return;
    }
}

void SourceRecords::Start(int64_t first, int64_t end) {
    m_next = first;
    m_end = end;
}

bool SourceRecords::NextBytes() {
    // m_next advances only after this check, so calls after the last record keep returning false.
    if (m_next >= m_end)
        return false;
    // Copied, as reading a memo does not keep the record's view.
    const uint8_t* stored = m_connection.ReadRecordBytes(m_next++, m_span);
    // The copy spans m_span bytes, from the deletion flag to the end of the last field.
    m_record.assign(reinterpret_cast<const char*>(stored), m_span);
    return true;
}

void SourceRecords::ReadCells() {
    // Clearing keeps the capacity reserved in the constructor. The previous record's views into
    // this buffer no longer hold its text.
    m_cellText.clear();
    const dbf::Dbf_CodePage& codePage = m_connection.CodePage();
    const auto* record = reinterpret_cast<const uint8_t*>(m_record.data());
    // The view is zero-length but points into the buffer, so empty cells still have a non-null
    // data pointer.
    const std::string_view none(m_cellText.data(), 0);  // never a null pointer
    for (size_t i = 0; i < m_fields.size(); ++i) {
        const dbf::Dbf_Field& field = *m_sourceFields[i];
        const SourceKind kind = m_fields[i].kind;
        const auto* bytes = record + field.offset;
        m_nulls[i] = m_connection.IsNull(field, record);
        // A null cell gets empty views and a default Value, whose state is Blank.
        if (m_nulls[i]) {
            m_bytes[i] = m_cells[i] = none;
            m_values[i] = Value();
            continue;
        }
        switch (kind) {
            case SourceKind::Memo:
            case SourceKind::BinaryMemo: {
                const int64_t block = dbf::Dbf_Connection::MemoBlock(field, record);
                std::string& memo = m_memos[i];
                // A block of zero or less means there is no memo. A failed read also leaves the
                // memo empty.
                if (block <= 0 || !m_connection.ReadMemoBytes(block, memo))
                    memo.clear();
                // The view points into m_memos[i], which keeps these bytes until this field's next
                // memo read.
                m_bytes[i] = memo;
                m_cells[i] = none;
                break;
            }
            case SourceKind::Bytes:
                m_bytes[i] = std::string_view(reinterpret_cast<const char*>(bytes),
                                              m_connection.ValueLength(field, record));
                m_cells[i] = none;
                break;
            case SourceKind::Integer:
            case SourceKind::Currency:
            case SourceKind::Double:
            case SourceKind::DateTime:
                Decode(kind, field.encoding, bytes, m_values[i]);
                // Without ShowText, a binary value is carried only in m_values. With ShowText, the
                // case falls through to append the preview's text too.
                if (!m_showText[i]) {
                    m_bytes[i] = m_cells[i] = none;
                    break;
                }
                [[fallthrough]];
            case SourceKind::Shown: {
                const size_t start = m_cellText.size();
                m_connection.AppendCellText(field, record, m_cellText);
                m_bytes[i] = m_cells[i] = std::string_view(m_cellText).substr(start);
                break;
            }
            default: {
                const size_t length = m_connection.ValueLength(field, record);
                // Text is cut at its first zero byte: a 10-byte field with a zero at offset 4
                // gives 4 bytes. When IsOwnUtf8 accepts those bytes, the cell views them directly
                // and nothing is appended to m_cellText.
                const void* zero = std::memchr(bytes, 0, length);
                const size_t n = zero ? size_t(static_cast<const uint8_t*>(zero) - bytes) : length;
                m_bytes[i] = std::string_view(reinterpret_cast<const char*>(bytes), n);
                if (m_text.IsOwnUtf8(m_bytes[i])) {
                    m_cells[i] = m_bytes[i];
                } else {
                    const size_t start = m_cellText.size();
                    codePage.AppendTextSkippingZeros(bytes, n, m_cellText);
                    m_cells[i] = std::string_view(m_cellText).substr(start);
                }
                break;
            }
        }
    }
}

}  // namespace output::mdb
