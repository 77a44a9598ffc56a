/*
 * Opens a table through Dbf_Recovery over the given file system, settles and checks its layout,
 * then reads every record up to the limits in two ways and compares each cell with ReadFieldValue
 * and with text rebuilt from the stored record and memo bytes. After the records, it checks that
 * every sentence of the layout report ends with a full stop. Walker holds the buffers one record's
 * checks share, and the first failed check fills WalkResult::problem and ends the walk. WalkTable
 * turns any std::exception from the engine into that same problem string.
 */
#include "TableWalk.h"

#include <atomic>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "Dbf_CellText.h"
#include "Dbf_ReadAudit.h"
#include "Dbf_RepairReport.h"

namespace dbf_check {
namespace {

// Each lead byte gives the count of continuation bytes (0 to 3), and each of those must match
// 10xxxxxx. For example, "\xC3\xA9" has lead 0xC3, so extra is 1, and 0xA9 & 0xC0 is 0x80, so i
// becomes 2.
bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t extra;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0)
            extra = 3;
        else
            return false;
        // The remainder must hold the lead byte plus extra bytes. "\xE2\x82" has size 2, i 0 and
        // extra 2, so it fails here. Since i < size, the unsigned subtraction cannot wrap.
        if (text.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// The record number is shown zero-based, while field is zero-based here and shown one-based.
std::string Where(int64_t record, int field) {
    return "record " + std::to_string(record) + ", field " + std::to_string(field + 1) + ": ";
}

class Walker {
public:
    Walker(const dbf::Dbf_CodePage* codePage, const WalkLimits& limits)
        : m_codePage(codePage), m_limits(limits) {}

    void Run(const std::string& tablePath, const std::string& donorPath,
             const std::shared_ptr<const dbf::Dbf_FileSystem>& files, WalkResult& result) {
        // Only one optional is emplaced, chosen by whether a code page was given, and the
        // reference is bound to it. Both optionals outlive every use of recovery in Run.
        std::optional<dbf::Dbf_Recovery> chosen, own;
        dbf::Dbf_Recovery& recovery =
            m_codePage ? chosen.emplace(m_processRunning, *m_codePage) : own.emplace(m_processRunning);
        // The in-memory file system must be in place before Open reads any file.
        recovery.Connection().UseFileSystem(files);
        result.outcome = recovery.Open(tablePath, donorPath, m_limits.deep);
        // The count is stored even when Open fails, so the caller sees it with the outcome.
        result.recordCount = recovery.RecordCount();
        if (result.outcome != dbf::RecoveryOutcome::Ready)
            return;
        dbf::Dbf_Connection& engine = recovery.Connection();
        if (!CheckLayout(recovery, engine, result))
            return;

        dbf::Dbf_RecordText text;
        const int fields = engine.ColumnCount();
        dbf::Dbf_ReadAudit audit(engine);
        // maxCells is only checked before a record starts, so a record is always finished. With 10
        // fields and 4090 cells read, the walk goes on to 4100.
        for (int64_t r = 0; r < result.recordCount && r < m_limits.maxRecords; ++r) {
            if (result.cellsRead >= m_limits.maxCells)
                return;
            // m_record keeps the stored record length, and m_span keeps FieldSpan bytes. CheckCell
            // decodes from m_span and uses m_record's size to judge which fields the stored bytes
            // can confirm.
            const uint8_t* stored = engine.ReadRecordBytes(r);
            m_record.assign(stored, stored + engine.m_nRecordLength);
            const uint8_t* spanned = engine.ReadRecordBytes(r, engine.FieldSpan());
            m_span.assign(spanned, spanned + engine.FieldSpan());
            engine.ReadRecordText(r, text);
            // The audit takes each record that was read; its findings become the report's reading
            // part below.
            audit.Take(r);
            if (text.CellCount() != size_t(fields)) {
                result.problem = "record " + std::to_string(r) + ": " + std::to_string(text.CellCount()) +
                                 " cells for " + std::to_string(fields) + " fields";
                return;
            }
            for (int i = 0; i < fields; ++i) {
                const std::string_view cell = text.Cell(size_t(i));
                if (!CheckCell(engine, r, i, size_t(engine.Field(i).offset), cell, result))
                    return;
                ++result.cellsRead;
            }
            ++result.recordsRead;
        }
        // The report's sentences are built from damaged input too; they must hold any bytes.
        dbf::Dbf_RepairReport report = dbf::ReportLayout(engine);
        report.reading = audit.Findings();
        // An empty sentence also fails, since it has no last character to be a full stop.
        for (const auto& sentences : {report.Repairs(), report.Losses(), report.Notes(), report.Warnings()})
            for (const std::string& sentence : sentences)
                if (sentence.empty() || sentence.back() != '.') {
                    result.problem = "report sentence without its full stop: \"" + sentence + "\"";
                    return;
                }
    }

private:
    bool CheckLayout(dbf::Dbf_Recovery& recovery, dbf::Dbf_Connection& engine, WalkResult& result) {
        const int fields = recovery.FieldCount();
        // The column count must lie between 1 and kMaxFieldCount and must not exceed the number of
        // field descriptors the engine holds.
        if (fields < 1 || fields > dbf::kMaxFieldCount || fields > engine.m_nFieldCount) {
            result.problem = std::to_string(fields) + " columns for " + std::to_string(engine.m_nFieldCount) +
                             " field descriptors";
            return false;
        }
        const int64_t length = engine.GetFileLength();
        // The last record's end; a cut last record the deep scan shows ends with the file.
        const dbf::Dbf_RecordMap* map = engine.RecordMap();
        // If RecordOffset of the last record is 147 and the record length is 25, the end is 172.
        // With 10 partial bytes from the deep scan, the end is 157 instead.
        const int64_t end = result.recordCount < 1 ? 0
                            : map && map->partialRecordBytes > 0
                                ? engine.RecordOffset(result.recordCount - 1) + map->partialRecordBytes
                                : engine.RecordOffset(result.recordCount - 1) + engine.m_nRecordLength;
        // At least one record must fit wholly in the file, and the remainder must lie in 0 to
        // recordLength - 1.
        if (engine.m_nRecordLength <= 0 || result.recordCount < 1 || end > length ||
            engine.m_nRemainderBytes < 0 || engine.m_nRemainderBytes >= engine.m_nRecordLength) {
            result.problem = "records do not fit the file: header " + std::to_string(engine.m_nHeaderSize) +
                             ", record length " + std::to_string(engine.m_nRecordLength) + ", " +
                             std::to_string(result.recordCount) + " records, remainder " +
                             std::to_string(engine.m_nRemainderBytes) + ", file " + std::to_string(length);
            return false;
        }
        // GetFieldName counts fields from 1.
        for (int i = 1; i <= fields; ++i)
            if (!IsValidUtf8(engine.GetFieldName(i))) {
                result.problem = "the name of field " + std::to_string(i) + " is not valid UTF-8";
                return false;
            }
        return true;
    }

    // The cell from the record-at-a-time path against ReadFieldValue, the
    // stored record bytes and, for memo fields, the stored memo bytes.
    bool CheckCell(dbf::Dbf_Connection& engine, int64_t r, int i, size_t offset, std::string_view cell,
                   WalkResult& result) {
        const dbf::Dbf_Field& field = engine.Field(i);
        const std::string value = engine.ReadFieldValue(i, r);
        if (value != cell) {
            result.problem = Where(r, i) + "ReadFieldValue gives \"" + value + "\", ReadRecordText \"" +
                             std::string(cell) + "\"";
            return false;
        }
        if (!IsValidUtf8(cell)) {
            result.problem = Where(r, i) + "the text is not valid UTF-8";
            return false;
        }
        // Fields that reach past the stored record length are read beyond it;
        // the stored bytes cannot confirm those.
        if (offset + field.Length() > m_record.size())
            return true;
        // m_expected is shared by every cell, so each check starts from empty.
        m_expected.clear();
        const uint8_t* record = m_span.data();
        const uint8_t* bytes = record + offset;
        const size_t length = size_t(field.Length());
        const dbf::Dbf_CodePage& codePage = engine.CodePage();
        // A NULL or zero-length field is expected to give an empty cell.
        if (length == 0 || engine.IsNull(field, record)) {
        } else if (field.IsMemo() && field.Type() != 'G') {
            // A memo whose block is 0 or less, or whose read fails, also expects an empty cell.
            // 'G' fields skip this branch and fall to the next one, so their cells are the field's
            // own bytes as text.
            const int64_t block = dbf::Dbf_Connection::MemoBlock(field, record);
            if (block > 0 && engine.ReadMemoBytes(block, m_memo)) {
                const auto* memo = reinterpret_cast<const uint8_t*>(m_memo.data());
                if (field.binaryMemo)
                    dbf::AppendHex(memo, m_memo.size(), m_expected);
                else
                    codePage.AppendTextSkippingZeros(memo, m_memo.size(), m_expected);
            }
        } else if (field.encoding == dbf::ValueEncoding::Text || field.IsMemo()) {
            codePage.AppendText(bytes, length, m_expected);
        } else {
            // Binary encodings are decoded over ValueLength bytes rather than the full field
            // length.
            dbf::AppendCellText(field.encoding, bytes, engine.ValueLength(field, record), codePage,
                                m_expected);
        }
        if (m_expected != cell) {
            result.problem = Where(r, i) + "the stored bytes give \"" + m_expected + "\", the engine \"" +
                             std::string(cell) + "\"";
            return false;
        }
        return true;
    }

    dbf::ProcessRunningFlag m_processRunning{1};
    const dbf::Dbf_CodePage* m_codePage;  // null: the table's own
    // This is held by reference; Walker lives only inside one WalkTable call, within the lifetime
    // of the caller's limits.
    const WalkLimits& m_limits;
    std::vector<uint8_t> m_record;
    std::vector<uint8_t> m_span;  // the bytes every field of the record lies in
    std::string m_expected;
    std::string m_memo;
};

}  // namespace

// This overload always passes a code page, so the table's own is never used.
WalkResult WalkTable(const std::string& tablePath, const std::string& donorPath,
                     const dbf::Dbf_CodePage& codePage, const WalkLimits& limits,
                     const std::shared_ptr<const dbf::Dbf_FileSystem>& files) {
    return WalkTable(tablePath, donorPath, &codePage, limits, files);
}

WalkResult WalkTable(const std::string& tablePath, const std::string& donorPath,
                     const dbf::Dbf_CodePage* codePage, const WalkLimits& limits,
                     const std::shared_ptr<const dbf::Dbf_FileSystem>& files) {
    WalkResult result;
    // Only std::exception is caught; the walk stops where it was thrown, and the counts reached so
    // far stay in result.
    try {
        Walker(codePage, limits).Run(tablePath, donorPath, files, result);
    } catch (const std::exception& e) {
        result.problem = std::string("the engine raised: ") + e.what();
    }
    return result;
}

}  // namespace dbf_check
