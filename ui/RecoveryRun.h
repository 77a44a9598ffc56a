// The recovery run: on a worker thread, the table engine settles the damaged
// table's layout (borrowing the donor's when its own fails), names the
// columns and reads every record; the rows go to the preview page in batches.
//
// The run never touches a widget. It talks to the page only through queued
// signals, and it waits for the page in two places only (the no-schema
// message, and a full hand-over queue), both of which Cancel() ends, so the
// page can always stop the run and wait for its thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "Dbf_Connection.h"
#include "RecordBatch.h"

namespace tarven {

class CRecoveryRun : public QObject {
    Q_OBJECT
public:
    // processRunning: the application's busy flag; the run sets nothing in
    // it, it only reads it before each column, record and further field.
    // codePage: the name of the page to read the text in; empty for the one
    // the table declares or is guessed to use.
    CRecoveryRun(dbf::ProcessRunningFlag& processRunning, QString sourcePath, QString schemaPath,
                 QString codePage = QString());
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
    void runFinished(bool completed);

private:
    bool RunRecovery(const std::string& sourcePath, const std::string& schemaPath);
    bool BuildColumns(dbf::Dbf_Connection& engine, int fieldCount);
    bool FailureExit(dbf::Dbf_Connection& engine);
    bool IsRunning() const { return m_processRunning.load() != 0; }

    void AddRow(const dbf::Dbf_Connection& engine, const dbf::Dbf_RecordText& record, int fieldCount);
    // Sends the rows gathered so far, if any.
    void HandOver(int64_t lastRecord);
    bool HandOverDue() const;
    // Waits until ready() holds or the run is cancelled; false when cancelled.
    template <typename Ready>
    bool WaitUntil(Ready ready);

    dbf::ProcessRunningFlag& m_processRunning;
    const QString m_strSourcePath;
    const QString m_strSchemaPath;
    const QString m_strCodePage;

    // Deletes an engine and counts it out of LiveConnections().
    struct ConnectionDeleter {
        void operator()(dbf::Dbf_Connection* connection) const;
    };
    std::mutex m_connectionMutex;
    std::unique_ptr<dbf::Dbf_Connection, ConnectionDeleter> m_pConnection;

    std::mutex m_waitMutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
    bool m_messageAcknowledged = false;
    int m_batchesInFlight = 0;

    std::shared_ptr<RowArena> m_arena;  // the text of every row of the run
    std::shared_ptr<RecordBatch> m_pending;
    std::chrono::steady_clock::time_point m_lastHandOver;
};

}  // namespace tarven
