/*
 * Audits the records a read goes through. ShapeOf judges whether a cell's stored bytes fit its
 * type, and TypedCellShare samples records to give the share of checked cells that fit.
 * Dbf_ReadAudit's constructor sorts the columns into memo and checked lists once, and settles
 * whether the memo file is missing, unreadable or found under its expected name. Each Take then
 * counts deleted and zero-filled records, checks memo pointers against the memo file (feeding the
 * sound ones to the sharing tally), and notes unparsable values per field. Findings copies the
 * results and adds the memo counts the connection keeps.
 */
#include "Dbf_ReadAudit.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "Dbf_BinaryValue.h"

namespace dbf {
namespace {

// Spaces and zero bytes both count as padding in a cell.
bool IsBlankByte(uint8_t b) {
    return b == ' ' || b == 0;
}
bool IsDigit(uint8_t b) {
    return b >= '0' && b <= '9';
}

// The bytes between leading and trailing blanks (zero bytes count as blanks).
std::pair<const uint8_t*, const uint8_t*> Trimmed(const uint8_t* bytes, size_t n) {
    // When every byte is blank, begin meets end and the range is empty; callers read that as
    // Blank.
    const uint8_t* begin = bytes;
    const uint8_t* end = bytes + n;
    while (begin < end && IsBlankByte(*begin))
        ++begin;
    while (end > begin && IsBlankByte(end[-1]))
        --end;
    return {begin, end};
}

// [sign] digits [. digits] [E [sign] digits], with at least one digit.
bool IsNumber(const uint8_t* p, const uint8_t* end, bool exponentAllowed) {
    // "-12.5E+3" and ".5" pass. "." fails for lack of a digit, "1E" fails for a missing exponent,
    // and "1.2.3" fails because p stops short of end.
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    int digits = 0;
    for (; p < end && IsDigit(*p); ++p)
        ++digits;
    if (p < end && *p == '.')
        for (++p; p < end && IsDigit(*p); ++p)
            ++digits;
    if (digits == 0)
        return false;
    if (p < end && exponentAllowed && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !IsDigit(*p))
            return false;
        while (p < end && IsDigit(*p))
            ++p;
    }
    return p == end;
}

// Reads eight digits as YYYYMMDD. The year may be any four digits, and the day is not checked
// against its month, so 20230231 fits.
bool IsDate(const uint8_t* p) {
    for (int i = 0; i < 8; ++i)
        if (!IsDigit(p[i]))
            return false;
    // number(4, 2) reads the month digits: "19990715" gives month 7 and day 15.
    const auto number = [p](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i)
            value = value * 10 + (p[i] - '0');
        return value;
    };
    const int month = number(4, 2), day = number(6, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Blank means padding only; Fits and Unparsable follow the type's grammar. Unchecked covers types
// without a rule and date fields whose width is not 8.
ValueShape TextShape(char type, const uint8_t* bytes, size_t n) {
    // Before trimming: most text cells are of a type nothing checks.
    if (type != 'N' && type != 'F' && type != 'D' && type != 'L')
        return ValueShape::Unchecked;
    const auto [begin, end] = Trimmed(bytes, n);
    if (begin == end)
        return ValueShape::Blank;
    switch (type) {
        case 'N':
        case 'F':
            // dBASE fills a number too wide for its field with asterisks: no value is stored.
            if (std::all_of(begin, end, [](uint8_t b) { return b == '*'; }))
                return ValueShape::Blank;
            return IsNumber(begin, end, true) ? ValueShape::Fits : ValueShape::Unparsable;
        case 'D':
            // Only an 8-byte date field has the layout IsDate reads.
            if (n != 8)
                return ValueShape::Unchecked;
            if (end - begin == 8 && std::all_of(begin, end, [](uint8_t b) { return b == '0'; }))
                return ValueShape::Blank;
            return end - begin == 8 && IsDate(begin) ? ValueShape::Fits : ValueShape::Unparsable;
        // *begin is never 0 here, because trimming removed zero bytes, so strchr cannot match the
        // terminator of its string.
        case 'L':
            // Some writers store 1 and 0.
            return end - begin == 1 && std::strchr("TtFfYyNn?10", *begin) ? ValueShape::Fits
                                                                          : ValueShape::Unparsable;
        default:
            return ValueShape::Unchecked;
    }
}

}  // namespace

// The field's offset and length locate its bytes within the record. A memo pointer stored as
// digits must be all digits once trimmed. A binary date-time is judged by whether ReadBinaryValue
// finds it empty, unreadable or a value.
ValueShape ShapeOf(const Dbf_Field& field, const uint8_t* record) {
    const uint8_t* bytes = record + field.offset;
    const size_t n = size_t(field.length);
    if (n == 0)
        return ValueShape::Blank;
    switch (field.encoding) {
        case ValueEncoding::Text:
            return TextShape(field.type, bytes, n);
        case ValueEncoding::MemoDigits: {
            const auto [begin, end] = Trimmed(bytes, n);
            if (begin == end)
                return ValueShape::Blank;
            return std::all_of(begin, end, IsDigit) ? ValueShape::Fits : ValueShape::Unparsable;
        }
        case ValueEncoding::DateTimeLE:
        case ValueEncoding::TimestampBE:
            switch (ReadBinaryValue(field.encoding, bytes, n).kind) {
                case Dbf_BinaryValue::Kind::Empty:
                    return ValueShape::Blank;
                case Dbf_BinaryValue::Kind::Unreadable:
                    return ValueShape::Unparsable;
                default:
                    return ValueShape::Fits;
            }
        default:
            return ValueShape::Unchecked;
    }
}

// Returns 1 when there are no records or no samples. Null cells are skipped, and Blank and
// Unchecked cells count in neither total.
double TypedCellShare(Dbf_Connection& connection, int64_t sampleRecords) {
    const int64_t records = connection.m_nRecordCount;
    if (records <= 0 || sampleRecords <= 0)
        return 1;
    const int64_t samples = std::min(records, sampleRecords);
    const size_t span = connection.FieldSpan();
    int64_t fits = 0, checked = 0;
    for (int64_t i = 0; i < samples && !connection.Stopped(); ++i) {
        // Spreads the samples evenly, first and last record included: 1000 records and 5 samples
        // give indices 0, 249, 499, 749 and 999. With a single sample the divisor is 1 and index 0
        // is read.
        const int64_t index = samples == records ? i : i * (records - 1) / std::max<int64_t>(samples - 1, 1);
        const uint8_t* record = connection.ReadRecordBytes(index, span);
        for (int j = 0; j < connection.ColumnCount(); ++j) {
            const Dbf_Field& field = connection.Field(j);
            if (connection.IsNull(field, record))
                continue;
            const ValueShape shape = ShapeOf(field, record);
            fits += shape == ValueShape::Fits;
            checked += shape == ValueShape::Fits || shape == ValueShape::Unparsable;
        }
    }
    // A handful of cells says little about a layout; one odd value must not condemn it.
    constexpr int64_t kEnoughToJudge = 16;
    // Fifteen checked cells that are all unparsable still score 1.
    return checked < kEnoughToJudge ? 1 : double(fits) / double(checked);
}

Dbf_ReadAudit::Dbf_ReadAudit(Dbf_Connection& connection) : m_connection(connection) {
    // m_perField holds one entry per column in column order, so index j in Take addresses column
    // j. Field numbers are 1-based.
    for (int j = 0; j < connection.ColumnCount(); ++j) {
        Dbf_FieldFinding finding;
        finding.field = j + 1;
        finding.name = connection.GetFieldName(j + 1);
        finding.type = connection.Field(j).type;
        m_perField.push_back(std::move(finding));
    }
    // Number, float, date and logical fields stored as text, plus binary date-times, are checked.
    // The type != 0 test matters because strchr with 0 would match the terminator of "NFDL".
    for (int j = 0; j < connection.ColumnCount(); ++j) {
        const Dbf_Field& field = connection.Field(j);
        if (field.IsMemo())
            m_memos.push_back(j);
        else if (field.encoding == ValueEncoding::DateTimeLE ||
                 field.encoding == ValueEncoding::TimestampBE ||
                 (field.encoding == ValueEncoding::Text && field.type != 0 &&
                  std::strchr("NFDL", field.type)))
            m_checked.push_back(j);
    }
    // Without memo fields, the memo file state keeps its default.
    if (!connection.HasMemoFields())
        return;
    m_memo = connection.MemoFile();
    const std::string path = connection.MemoFilePath();
    m_findings.memoFilePath = path;
    // An empty path means the connection found no memo file.
    if (path.empty()) {
        m_findings.memoFile = MemoFileState::Missing;
        return;
    }
    m_findings.memoFileProblem = connection.MemoFileProblem();
    if (!m_findings.memoFileProblem.empty()) {
        m_findings.memoFile = MemoFileState::Unreadable;
        return;
    }
    // The name the table implies: its path up to the last '.', and the dialect's extension.
    const std::string& table = connection.m_strTablePath;
    // The dot must come after the last slash. For "/data/v1.2/orders" the last dot is in a
    // directory name, so the stem is the whole path.
    const size_t slash = table.rfind('/');
    const size_t dot = table.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                 ? table.substr(0, dot)
                                 : table;
    // The extension's letter case is nobody's concern (x.dbf beside x.dbt is usual); the stem's is.
    const bool sameStem = path.size() == stem.size() + 4 && path.compare(0, stem.size(), stem) == 0;
    // The path must be the stem plus exactly four characters, and those four are compared with
    // MemoExtension ignoring case.
    const bool ownKind =
        sameStem && ::strcasecmp(path.c_str() + stem.size(), MemoExtension(connection.GetDialect())) == 0;
    // Any other path, including one with a different stem, is reported as FoundOtherCase.
    m_findings.memoFile = ownKind ? MemoFileState::Found : MemoFileState::FoundOtherCase;
}

void Dbf_ReadAudit::Take(int64_t recordIndex) {
    Take(recordIndex, m_connection.ReadRecordBytes(recordIndex, m_connection.FieldSpan()));
}

// The first byte of a record is its deletion flag; '*' counts as deleted.
void Dbf_ReadAudit::Take(int64_t recordIndex, const uint8_t* record) {
    const int64_t recordNumber = recordIndex + 1;
    ++m_findings.recordsRead;
    m_findings.deletedRecords += record[0] == '*';
    // No writer leaves a record without its flag; a run of them all zero is
    // a sector of the disk that was lost and zeroed (or never written).
    if (record[0] == 0 &&
        std::all_of(record, record + m_connection.FieldSpan(), [](uint8_t b) { return b == 0; }))
        m_findings.zeroFilled.Add(recordNumber);
    // Null memo cells are not checked; their pointer bytes carry nothing.
    for (int j : m_memos) {
        const Dbf_Field& field = m_connection.Field(j);
        if (!m_connection.IsNull(field, record))
            CheckMemoPointer(field, record, recordNumber);
    }
    for (int j : m_checked) {
        const Dbf_Field& field = m_connection.Field(j);
        if (!m_connection.IsNull(field, record) && ShapeOf(field, record) == ValueShape::Unparsable)
            m_perField[size_t(j)].records.Add(recordNumber);
    }
}

// Malformed digits are caught first, because the block read from them would mean nothing. Block 0
// means no memo. Nothing is checked against a missing or unreadable file. A negative block counts
// as Malformed without asking the file, and only blocks that Check says Holds enter the sharing
// tally.
void Dbf_ReadAudit::CheckMemoPointer(const Dbf_Field& field, const uint8_t* record, int64_t recordNumber) {
    if (field.length == 0)
        return;
    if (field.encoding == ValueEncoding::MemoDigits && ShapeOf(field, record) == ValueShape::Unparsable) {
        m_findings.memoMalformed.Add(recordNumber);
        return;
    }
    const int64_t block = Dbf_Connection::MemoBlock(field, record);
    if (block == 0 || m_findings.memoFile == MemoFileState::Missing ||
        m_findings.memoFile == MemoFileState::Unreadable)
        return;
    Dbf_MemoFile* memo = m_memo;
    if (!memo)
        return;
    switch (block < 0 ? Dbf_MemoFile::BlockCheck::Malformed : memo->Check(block)) {
        case Dbf_MemoFile::BlockCheck::PastEnd:
            m_findings.memoPastEnd.Add(recordNumber);
            break;
        case Dbf_MemoFile::BlockCheck::Malformed:
            m_findings.memoMalformed.Add(recordNumber);
            break;
        case Dbf_MemoFile::BlockCheck::Holds:
            m_sharing.Add(block, recordNumber);
            break;
    }
}

// Only fields with at least one unparsable record are reported. Cut memos and repeated memos left
// empty come from the connection, not from this audit.
Dbf_ReadFindings Dbf_ReadAudit::Findings() const {
    Dbf_ReadFindings findings = m_findings;
    for (const Dbf_FieldFinding& field : m_perField)
        if (field.records.count > 0)
            findings.unparsable.push_back(field);
    findings.memosCut = m_connection.MemosCut();
    findings.sharedMemos = m_sharing.Summary();
    findings.repeatedMemosLeftEmpty = m_connection.MemoExpansion().Refused();
    return findings;
}

}  // namespace dbf
