// Settles the layout of a damaged table the way the preview does, for every
// reader that goes through the whole table (preview, export, writers): the
// table's own analysis first, the donor's layout only when that fails.
#pragma once

#include <memory>
#include <string>

#include "Dbf_Connection.h"

namespace dbf {

enum class RecoveryOutcome {
    Ready,          // fields and at least one record
    NoSchema,       // no layout of its own and no donor named
    DonorRejected,  // no layout of its own, and none could be settled for the donor
    NoFields,
    NoRecords,
    Stopped,  // the stop flag was cleared before a layout was settled
};

// The message for an outcome that is not Ready.
std::string Explain(RecoveryOutcome outcome);

// What to tell the user when the memo file is there but cannot be read:
// problem as MemoFileProblem gives it, and what it means.
std::string ExplainMemoFileProblem(const std::string& problem);

// The note for memos cut at kMemoLimit; empty for none.
std::string ExplainMemoCuts(int64_t cuts);

class Dbf_Recovery {
public:
    // Reads through an engine of its own, in the given code page.
    Dbf_Recovery(ProcessRunningFlag& processRunning, const Dbf_CodePage& codePage)
        : m_owned(std::make_unique<Dbf_Connection>(processRunning, codePage)), m_connection(*m_owned) {}
    // Reads through an engine of its own, in the code page the table declares.
    explicit Dbf_Recovery(ProcessRunningFlag& processRunning)
        : m_owned(std::make_unique<Dbf_Connection>(processRunning)), m_connection(*m_owned) {}
    // Reads through the caller's unopened engine.
    explicit Dbf_Recovery(Dbf_Connection& connection) : m_connection(connection) {}

    // Raises Dbf_FileError when a file cannot be opened or read. deep: the
    // records judge the layout and may replace it (Dbf_Connection::AnalyzeDeep);
    // the donor is then one candidate among others.
    RecoveryOutcome Open(const std::string& tablePath, const std::string& donorPath, bool deep = false);

    Dbf_Connection& Connection() { return m_connection; }
    // The columns of the settled layout.
    int FieldCount() const { return m_connection.ColumnCount(); }
    int64_t RecordCount() const { return m_recordCount; }

    // After Open gave NoRecords: true when the file holds no record bytes at
    // all after its header (a table made empty, not one whose records are
    // lost or unreadable by the layout), so an empty copy is the whole table.
    bool HoldsNoRecordBytes();

private:
    // The table was made with no field at all (after a failed analysis).
    bool DeclaresNoFields();

    std::unique_ptr<Dbf_Connection> m_owned;
    Dbf_Connection& m_connection;
    int64_t m_recordCount = 0;
};

}  // namespace dbf
