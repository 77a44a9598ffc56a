// What a repair changed and what it could not save: the table's stored
// header set against what the file proves, in numbers and in plain words.
// Built once a layout is settled, from the engine's own analysis; nothing
// here reads the records' values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Dbf_CodePageChoice.h"
#include "Dbf_Connection.h"
#include "Dbf_ReadAudit.h"

namespace dbf {

// One number of the header: as stored, as used, and how the used one was settled.
struct Dbf_SettledNumber {
    int64_t stored = 0;
    int64_t used = 0;
    std::string rule;
    bool Changed() const { return stored != used; }
};

// Whether a donor's layout suits the table it is lent to.
struct Dbf_DonorFit {
    std::string path;
    int64_t recordLength = 0;   // the donor's
    int64_t dataArea = 0;       // the table's bytes from the donor's header size on, end mark not counted
    double typedCellShare = 1;  // of the table's sampled cells, read by the donor's layout
    double deletionFlagShare = 0;
    bool WholeRecords() const { return recordLength > 0 && dataArea % recordLength == 0; }
    bool Fits() const;
};

struct Dbf_RepairReport {
    uint8_t version = 0;  // byte 0 as stored
    Dialect dialect = Dialect::DBase3;
    LayoutSource layout = LayoutSource::None;
    Dbf_SettledNumber headerSize;
    Dbf_SettledNumber recordLength;
    Dbf_SettledNumber recordCount;
    Dbf_SettledNumber fieldCount;  // stored: the descriptors the stored header size has room for
    bool endOfFileMark = false;    // the file ends with 0x1A
    int64_t trailingBytes = 0;     // after the last whole record, the end-of-file mark not counted
    std::string codePage;
    CodePageSource codePageSource = CodePageSource::Default;
    std::string codePageDetail;
    // The share of sampled records that start with a deletion flag (blank or
    // '*'); a layout a byte off, or with a wrong record length, shows here.
    double deletionFlagShare = 0;
    // The share of sampled cells of checkable types (numbers, dates,
    // logicals, date-times) that read as their type.
    double typedCellShare = 1;
    std::optional<Dbf_DonorFit> donor;  // when a donor's layout was used
    // When the deep scan judged the layout: how it was found, and the
    // columns whose place or type it guessed.
    std::optional<DeepMethod> deepMethod;
    std::vector<std::string> guessedColumns;
    // For a guessed layout: how well it fit the records, and how well the
    // best layout passed over did.
    std::optional<Dbf_LayoutScore> guessScore;
    std::optional<Dbf_LayoutScore> guessRunnerUp;
    // Bytes before the first record that no descriptor accounts for (a
    // guessed layout's records start after them).
    int64_t bytesBeforeRecords = 0;
    // A memo file beside the table that no column reads; empty for none.
    std::string unusedMemoFile;
    // Where the deep scan followed the records off their plain stride.
    std::vector<Dbf_Resync> resyncs;
    // Runs of records that lost their flags while the stride held after them.
    std::vector<Dbf_OverwrittenRun> overwritten;
    int64_t partialRecordBytes = 0;  // the cut last record shown, its bytes
    int64_t junkAfterEnd = 0;        // bytes after an end mark left out
    Dbf_RecordList memoGuarded;      // records whose memo the deep scan did not follow
    // What reading the records found; absent until a reader went through them.
    std::optional<Dbf_ReadFindings> reading;
    // Memos an Access copy had to cut to the most a Memo value stores.
    int64_t accessMemosCut = 0;
    // What makes the layout in use doubtful, one sentence per field.
    std::vector<std::string> layoutDoubts;
    // Why no layout could be settled or no record read; empty when the run went on.
    std::string failure;

    // Sentences for the user, each ending with a full stop: what was put
    // right, what could not be saved, and what is worth knowing.
    std::vector<std::string> Repairs() const;
    std::vector<std::string> Losses() const;
    std::vector<std::string> Notes() const;
    // What a user must hear even when only the records are asked for: the
    // losses, and a layout whose records rarely start with a deletion flag.
    std::vector<std::string> Warnings() const;

private:
    std::string OutOfStepWarning() const;  // empty when the layout looks right
    std::string GuessWarning() const;      // empty unless columns were guessed
    std::string RecordsHeld() const;       // "N whole records", and a cut last one
    std::string DeepScanAdvice() const;    // empty after a deep scan
    // A donor that does not suit the table, or a layout whose records or cells look wrong.
    std::vector<std::string> LayoutWarnings() const;
    // Values that do not read as their field's type, a sentence per field.
    std::vector<std::string> ValueWarnings() const;
};

// Below this share of checkable cells reading as their type, the layout is
// likely wrong.
constexpr double kPlausibleTypedShare = 0.8;

// Below this share of records starting with a deletion flag, the layout is
// likely wrong, however plausible the header looks.
constexpr double kPlausibleFlagShare = 0.9;

// The report of the layout the connection settled (AnalyzeTable or a donor).
Dbf_RepairReport ReportLayout(Dbf_Connection& connection);

// The report of a run that settled no layout, or could not read: failure says why.
Dbf_RepairReport ReportFailure(std::string failure);

}  // namespace dbf
