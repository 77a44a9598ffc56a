// What reading the records finds that the layout alone cannot tell: deleted
// records, memo pointers that lead nowhere, values that do not read as their
// type. A reader that goes through the whole table hands each record to an
// audit once; the findings then join the repair report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Dbf_Connection.h"
#include "Dbf_MemoSharing.h"
#include "Dbf_RecordList.h"

namespace dbf {

enum class MemoFileState {
    NotNeeded,       // the layout has no memo field
    Found,           // under the name the table implies
    FoundOtherCase,  // under a name whose stem differs in letter case, or with the other kind's extension
    Missing,
    Unreadable,  // there, but it cannot be opened
};

// The values of one field that do not read as the field's type.
struct Dbf_FieldFinding {
    int field = 0;  // 1-based
    std::string name;
    char type = 'C';
    Dbf_RecordList records;
};

struct Dbf_ReadFindings {
    int64_t recordsRead = 0;  // records handed to the audit
    int64_t deletedRecords = 0;
    Dbf_RecordRuns zeroFilled;  // records whose every byte, the flag's too, is zero: a lost sector
    MemoFileState memoFile = MemoFileState::NotNeeded;
    std::string memoFilePath;                  // the file found, when there is one
    std::string memoFileProblem;               // why an unreadable one could not be opened
    Dbf_RecordList memoPastEnd;                // pointers past the end of the memo file
    Dbf_RecordList memoMalformed;              // pointers that are no block number, or lead to no memo
    std::vector<Dbf_FieldFinding> unparsable;  // fields with at least one such value, in order
    int64_t memosCut = 0;                      // memos cut at kMemoLimit
    Dbf_SharedMemos sharedMemos;               // pointers that name a block another pointer names too
    int64_t repeatedMemosLeftEmpty = 0;        // repeats of a shared memo past kMaxRepeatedMemoBytes
};

// How a cell's stored bytes look against the field's type.
enum class ValueShape {
    Blank,       // nothing stored (blanks, zero bytes)
    Fits,        // reads as the type
    Unparsable,  // does not read as the type
    Unchecked,   // any bytes are a value of this type (character, binary, memo)
};

// The shape of the cell of field in the record whose bytes start at record.
ValueShape ShapeOf(const Dbf_Field& field, const uint8_t* record);

// The share of checked cells that read as their type, over a sample of up to
// sampleRecords records spread through the table; 1 when too few cells can be
// checked to judge.
double TypedCellShare(Dbf_Connection& connection, int64_t sampleRecords = 256);

class Dbf_ReadAudit {
public:
    // For the layout connection settled; looks the memo file up.
    explicit Dbf_ReadAudit(Dbf_Connection& connection);

    // Counts the record (0-based index) whose FieldSpan() bytes are at record.
    void Take(int64_t recordIndex, const uint8_t* record);
    // As above, reading the bytes through the connection (invalidates the
    // buffer ReadRecordBytes last gave).
    void Take(int64_t recordIndex);

    // What was found so far.
    Dbf_ReadFindings Findings() const;
    // Takes in the memo pointers of another audit of the same table (another
    // thread's share of the records), so that a memo both name counts as shared.
    void JoinMemoSharing(const Dbf_ReadAudit& other) { m_sharing.Join(other.m_sharing); }

private:
    void CheckMemoPointer(const Dbf_Field& field, const uint8_t* record, int64_t recordNumber);

    Dbf_Connection& m_connection;
    Dbf_ReadFindings m_findings;
    std::vector<Dbf_FieldFinding> m_perField;  // one per column
    std::vector<int> m_checked;                // columns whose values can fail to read as their type
    std::vector<int> m_memos;                  // memo columns
    Dbf_MemoFile* m_memo = nullptr;            // the memo file, open for as long as the table
    Dbf_MemoSharing m_sharing;
};

}  // namespace dbf
