// The records of the source table as the preview reads them, in order, for
// both passes of the Access writer.
//
// Text stays in the table's bytes until it is written: the cell the preview
// shows is the code-page text of Bytes() (zero bytes left out), which
// CodePageText turns into its stored form in one step. Binary numbers and
// dates are read from their bytes straight into the Access value; their text
// is made only for the fields whose columns keep it (ShowText).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "CodePageText.h"
#include "Dbf_Connection.h"

namespace output::mdb {

// What a field holds, as far as its Access column is concerned.
enum class SourceKind : uint8_t {
    Text,        // code-page text padded with blanks: C, and letters of no other kind
    Varchar,     // V: code-page text of its own length, trailing blanks included
    Number,      // N, F: a decimal number written out
    Date,        // D: YYYYMMDD
    Logical,     // L
    Memo,        // text in the memo file
    BinaryMemo,  // G, and memos of bytes (W, P, binary M and B): the bytes as stored
    Integer,     // I, +: a 32-bit integer
    Currency,    // Y: a 64-bit count of ten-thousandths
    Double,      // B, O: an IEEE double
    DateTime,    // T, @, =: a date and a time of day to the millisecond
    Bytes,       // Q, and W held in the record: the bytes of the value
    Shown,       // other binary values (^): the text the preview shows
};

struct SourceField {
    std::string name;  // UTF-8, as the preview shows it
    char type = 'C';   // the dBASE type letter
    SourceKind kind = SourceKind::Text;
    int length = 0;  // bytes in the record
    int decimals = 0;
    int textWidth = 0;  // characters of the widest text the preview shows for a value
};

// How a binary number or date of a record stands to its Access type.
enum class BinaryValue : uint8_t {
    Blank,    // shown empty: stored as zeros
    Fits,     // the Access type holds it exactly
    NotFits,  // the preview shows it, the Access type cannot hold it
};

class SourceRecords {
public:
    SourceRecords(dbf::Dbf_Connection& connection, int fieldCount);

    const std::vector<SourceField>& Fields() const { return m_fields; }
    const CodePageText& Text() const { return m_text; }

    // Makes the preview's text of a Double or DateTime field too, from the
    // next record on, for a column that keeps it as Text.
    void ShowText(int field);

    // Starts a pass over records first .. end - 1.
    void Start(int64_t first, int64_t end);
    // Reads the next record; false after the last. A stop during the read
    // may leave a memo short, so callers look at their stop flag after each.
    bool Next() {
        if (!NextBytes())
            return false;
        ReadCells();
        return true;
    }
    // Next in two steps, so that a record left out costs no memo read: the
    // record's bytes alone (false after the last), then its cells.
    bool NextBytes();
    void ReadCells();

    // The record's bytes as stored, the deletion flag first, up to the end
    // of its last field (the connection's FieldSpan()).
    const uint8_t* RecordBytes() const { return reinterpret_cast<const uint8_t*>(m_record.data()); }
    // True when the record is flagged deleted.
    bool Deleted() const { return !m_record.empty() && m_record[0] == '*'; }

    // True when the cell's bit in _NullFlags is set; its bytes and text are empty.
    bool IsNull(int field) const { return m_nulls[size_t(field)] != 0; }
    // The bytes whose text is the cell: a field's bytes up to its first zero
    // byte; for memos the stored bytes of the memo (empty without one); for
    // Bytes fields the value's bytes, zeros included.
    std::string_view Bytes(int field) const { return m_bytes[size_t(field)]; }
    // The cell as the preview shows it (UTF-8), for text fields, Shown fields
    // and fields given to ShowText; empty for the others.
    std::string_view Cell(int field) const { return m_cells[size_t(field)]; }

    // Integer and Currency fields: the stored integer.
    int64_t Integer(int field) const { return m_values[size_t(field)].integer; }
    // Double fields: the value; DateTime fields: the OLE date (meaningful
    // when the value Fits).
    double Real(int field) const { return m_values[size_t(field)].real; }
    // Integer, Currency, Double and DateTime fields: how the value stands.
    BinaryValue Binary(int field) const { return m_values[size_t(field)].state; }

private:
    struct Value {
        int64_t integer = 0;
        double real = 0;
        BinaryValue state = BinaryValue::Blank;
    };

    static SourceKind KindOf(const dbf::Dbf_Field& field);
    static void Decode(SourceKind kind, dbf::ValueEncoding encoding, const uint8_t* bytes, Value& value);

    dbf::Dbf_Connection& m_connection;
    std::vector<const dbf::Dbf_Field*> m_sourceFields;
    CodePageText m_text;
    std::vector<SourceField> m_fields;
    std::vector<uint8_t> m_showText;  // per field: binary values also get their text
    size_t m_span = 0;
    int64_t m_end = 0;
    int64_t m_next = 0;

    std::string m_record;
    std::vector<uint8_t> m_nulls;
    std::vector<std::string_view> m_bytes;
    std::vector<std::string> m_memos;  // per field, used for memo fields
    std::vector<std::string_view> m_cells;
    std::vector<Value> m_values;
    std::string m_cellText;  // cells that differ from their bytes; never reallocated while read
};

}  // namespace output::mdb
