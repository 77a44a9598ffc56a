/*
 * Runs one save on the worker thread by giving the writer three callbacks that reach the page: the
 * replace question, throttled progress, and a hold point before the files are committed. The
 * callbacks wait through m_waits, whose lock guards the replace answer, which the page side sets
 * with AnswerReplace; Hold and Cancel pass straight to it. When the writer returns, its result
 * becomes a single saveFinished signal.
 */
#include "SaveRun.h"

#include "RecoveredTableSaver.h"

namespace tarven {

CSaveRun::CSaveRun(dbf::ProcessRunningFlag& processRunning, dbf::Dbf_Connection& connection,
                   output::SaveRequest request)
    : m_processRunning(processRunning), m_connection(connection), m_request(std::move(request)) {}

void CSaveRun::SaveThreadProc() {
    output::SaveCallbacks callbacks;
    callbacks.confirmReplace = [this](const std::vector<std::string>& existing) {
        return ConfirmReplace(existing);
    };
    callbacks.progress = [this](const output::SaveProgress& progress) {
        ReportProgress(progress);
        // Each progress call is a point where a held run pauses.
        m_waits.WaitWhileHeld();
    };
    callbacks.beforeCommit = [this] { m_waits.WaitWhileHeld(); };
    // Starting the clock here delays the first progress signal until a full interval has passed,
    // unless the save is already finished.
    m_lastProgress = std::chrono::steady_clock::now();
    // The writer never throws and closes the engine before it returns.
    const output::SaveResult result =
        output::SaveRecoveredTable(m_connection, m_request, m_processRunning, callbacks);
    QStringList warnings;
    QString message = QString::fromStdString(result.message);
    // Warnings are passed on only after a completed save; otherwise the message alone explains how
    // the save ended.
    if (result.status == output::SaveStatus::Saved)
        for (const std::string& warning : result.warnings)
            warnings.append(QString::fromStdString(warning));
    // Earlier copies a stopped save left beside the outputs are named
    // whatever came of this save: they may be the user's only old copy.
    for (const std::string& copy : result.earlierCopiesKept) {
        const QString phrase = QString::fromStdString(output::EarlierCopyKeptPhrase(copy));
        if (result.status == output::SaveStatus::Saved)
            warnings.append(phrase);
        else
            message += QStringLiteral("\n\n") + phrase;
    }
    emit saveFinished(int(result.status), message, qint64(result.records), warnings);
}

bool CSaveRun::ConfirmReplace(const std::vector<std::string>& existing) {
    QStringList files;
    for (const std::string& path : existing)
        files.append(QString::fromStdString(path));
    // The answer is reset before the question goes out, so an earlier answer cannot count and a
    // quick reply cannot be wiped out after it arrives.
    m_waits.Change([this] {
        m_answered = false;
        m_replace = false;
    });
    emit replaceQuestion(files);
    // A cancelled wait returns false, so Cancel counts as No.
    return m_waits.WaitUntil([this] { return m_answered; }) && m_replace;
}

void CSaveRun::ReportProgress(const output::SaveProgress& progress) {
    const auto now = std::chrono::steady_clock::now();
    // At most one signal per 50 ms, except the final count (records equal to total), which always
    // goes out.
    if (progress.records < progress.total && now - m_lastProgress < kProgressInterval)
        return;
    m_lastProgress = now;
    emit progressMoved(qint64(progress.records), qint64(progress.total), progress.pass, progress.passes);
}

void CSaveRun::AnswerReplace(bool replace) {
    m_waits.Change([this, replace] {
        m_answered = true;
        m_replace = replace;
    });
}

void CSaveRun::Hold(bool hold) {
    m_waits.Hold(hold);
}

void CSaveRun::Cancel() {
    m_waits.Cancel();
}

}  // namespace tarven
