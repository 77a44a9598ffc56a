// The save run: on a worker thread, the output writer reads the damaged table
// again through the save page's engine and writes the recovered files.
//
// Like the recovery run, it never touches a widget: it reports through queued
// signals, and it waits for the page only while the replace question is open
// or while the page holds it (the stop question is open), waits that Cancel()
// ends (the first as a No), so the page can always stop the run and wait for
// its thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>

#include "Dbf_Connection.h"
#include "SaveRequest.h"
#include "WorkerWaits.h"

namespace tarven {

class CSaveRun : public QObject {
    Q_OBJECT
public:
    // connection: the page's engine, unopened; the run opens it and closes it
    // again before it ends. processRunning: polled between records.
    CSaveRun(dbf::ProcessRunningFlag& processRunning, dbf::Dbf_Connection& connection,
             output::SaveRequest request);

    // The worker thread's body; saveFinished() is its last signal.
    void SaveThreadProc();

    // From the page's thread:
    // the replace question was answered;
    void AnswerReplace(bool replace);
    // the page goes away: the open question counts as No.
    void Cancel();
    // Any thread: while held, the run waits after the record it is writing
    // and before it moves its files into place, so that a stop asked for
    // while held keeps the existing files. A run already moving its files
    // ends as it would.
    void Hold(bool hold);

    // Progress goes to the page at most this often (and once at the end).
    static constexpr std::chrono::milliseconds kProgressInterval{50};

signals:
    void replaceQuestion(const QStringList& existingFiles);
    // records of total done in pass (from 1) of passes.
    void progressMoved(qint64 records, qint64 total, int pass, int passes);
    // status: an output::SaveStatus; warnings: what the source lost or what
    // looks wrong in it (after a save only).
    void saveFinished(int status, const QString& message, qint64 records, const QStringList& warnings);

private:
    bool ConfirmReplace(const std::vector<std::string>& existing);
    void ReportProgress(const output::SaveProgress& progress);

    dbf::ProcessRunningFlag& m_processRunning;
    dbf::Dbf_Connection& m_connection;
    const output::SaveRequest m_request;

    CWorkerWaits m_waits;  // its lock guards the answer below
    bool m_answered = false;
    bool m_replace = false;

    std::chrono::steady_clock::time_point m_lastProgress;
};

}  // namespace tarven
