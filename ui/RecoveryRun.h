// The recovery run: on a worker thread, the table engine settles the damaged
// table's layout (borrowing the donor's when its own fails), names the
// columns and reads every record; the rows go to the preview page in batches,
// each row flagged when its record is deleted. Every record read is also
// handed to a read audit, and at the end, however the run ended, the page
// gets the repair report: what was repaired, what was lost, and for a run
// that settled nothing or could not read, why.
//
// The run never touches a widget. It talks to the page only through queued
// signals, and it waits for the page in two places only (the no-schema
// message, and a full hand-over queue), both of which Cancel() ends, so the
// page can always stop the run and wait for its thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

#include "Dbf_Connection.h"
#include "Dbf_RepairReport.h"
#include "RecordBatch.h"
#include "WorkerWaits.h"

namespace tarven {

class CRecoveryRun : public QObject {
    Q_OBJECT
public:
    // processRunning: the application's busy flag; the run sets nothing in
    // it, it only reads it before each column, record and further field.
    // codePage: the name of the page to read the text in; empty for the one
    // the table declares or is guessed to use.
    // deep: the deep scan judges the layout and may rebuild it.
    CRecoveryRun(dbf::ProcessRunningFlag& processRunning, QString sourcePath, QString schemaPath,
                 QString codePage = QString(), bool deep = false);
    ~CRecoveryRun() override;

    // The worker thread's body. Returns 1 after a completed run, 0 after an
    // aborted one; runFinished() is its last signal.
    unsigned RecoveryThreadProc();

    // From the page's thread:
    // the no-schema or memo-file message has been dismissed;
    void AcknowledgeMessage();
    // a batch from rowsReady() is in the grid;
    void BatchTaken();
    // the page goes away: every wait ends at once.
    void Cancel();
    // Any thread: while held (the stop question is open), the run waits
    // before its next record and before it ends, so it never ends beneath
    // the question.
    void Hold(bool hold);
    // Closes and deletes the engine if it is still held; any thread, any
    // number of times: the engine is released exactly once.
    void ReleaseConnection();

    // Engines alive in the process, for checking that none is left behind.
    static int LiveConnections();

    // Hand-over policy: a batch goes to the page after this long, or when it
    // holds this many rows, whichever comes first.
    static constexpr std::chrono::milliseconds kHandOverInterval{50};
    static constexpr int kHandOverRows = 4096;
    // Batches sent and not yet in the grid; the run waits beyond this.
    static constexpr int kBatchesInFlight = 4;

signals:
    void columnsReady(const QStringList& titles);
    void recordCountKnown(qint64 records);
    // lastRecord: the index of the last record in the batch (the progress position).
    void rowsReady(std::shared_ptr<const tarven::RecordBatch> batch, qint64 lastRecord);
    void progressMoved(qint64 position);
    void schemaMissing();
    // Once the layout is settled: which code page the text is read in, and why.
    void codePageSettled(const QString& report);
    // The memo file is there but cannot be read: memo cells stay empty. The
    // run waits until the message is dismissed, then reads the records.
    void memoFileProblem(const QString& message);
    // Sent once, right before runFinished(); never null.
    void reportReady(std::shared_ptr<const dbf::Dbf_RepairReport> report);
    void runFinished(bool completed);

private:
    bool RunRecovery(const std::string& sourcePath, const std::string& schemaPath);
    bool BuildColumns(dbf::Dbf_Connection& engine, int fieldCount);
    // Closes the table and keeps why the run ends here for the report.
    bool FailureExit(dbf::Dbf_Connection& engine, const std::string& why);
    // Keeps the report make() returns; a failure to make it (memory) is swallowed.
    template <typename MakeReport>
    void KeepReport(MakeReport make) noexcept;
    bool IsRunning() const { return m_processRunning.load() != 0; }
    // Waits while the page holds the run (or until it is cancelled).

    void AddRow(const dbf::Dbf_Connection& engine, const dbf::Dbf_RecordText& record, int fieldCount,
                bool deleted);
    // Sends the rows gathered so far, if any.
    void HandOver(int64_t lastRecord);
    // The same after a failure: never raises.
    void KeepRowsRead(int64_t lastRecord) noexcept;
    bool HandOverDue() const;
    // Waits until ready() holds or the run is cancelled; false when cancelled.
    template <typename Ready>
    bool WaitUntil(Ready ready);

    dbf::ProcessRunningFlag& m_processRunning;
    const QString m_strSourcePath;
    const QString m_strSchemaPath;
    const QString m_strCodePage;
    const bool m_bDeep;

    // Deletes an engine and counts it out of LiveConnections().
    struct ConnectionDeleter {
        void operator()(dbf::Dbf_Connection* connection) const;
    };
    std::mutex m_connectionMutex;
    std::unique_ptr<dbf::Dbf_Connection, ConnectionDeleter> m_pConnection;

    CWorkerWaits m_waits;  // its lock guards the two below
    bool m_messageAcknowledged = false;
    int m_batchesInFlight = 0;

    std::shared_ptr<const dbf::Dbf_RepairReport> m_report;
    std::shared_ptr<RowArena> m_arena;  // the text of every row of the run
    std::shared_ptr<RecordBatch> m_pending;
    std::chrono::steady_clock::time_point m_lastHandOver;
};

// Why a run without a donor ends when the table's own layout cannot be used.
inline constexpr const char* kNoDonorReason =
    "The table's own layout cannot be used, and no donor table was named to lend one. Go Back, tick the box "
    "to load the schema from another DBF file, and name a healthy table of the same structure.";

}  // namespace tarven
