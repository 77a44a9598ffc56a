#include "RecoveryRun.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>

#include "CodePageChoices.h"
#include "Dbf_Presentation.h"
#include "Dbf_ReadAudit.h"
#include "Dbf_Recovery.h"

namespace tarven {
namespace {

std::atomic<int> g_liveConnections{0};

std::string FileSystemPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A file that could not be opened or read, in a sentence that names it.
std::string FileFailure(const dbf::Dbf_FileError& error) {
    std::error_code ignored;
    if (std::filesystem::is_directory(error.Path(), ignored))
        return error.Path() + " is a folder, not a table file.";
    std::string text = error.what();
    if (!text.empty() && text.back() != '.')
        text += '.';
    return text;
}

}  // namespace

CRecoveryRun::CRecoveryRun(dbf::ProcessRunningFlag& processRunning, QString sourcePath, QString schemaPath,
                           QString codePage, bool deep)
    : m_processRunning(processRunning),
      m_strSourcePath(std::move(sourcePath)),
      m_strSchemaPath(std::move(schemaPath)),
      m_strCodePage(std::move(codePage)),
      m_bDeep(deep) {}

CRecoveryRun::~CRecoveryRun() {
    ReleaseConnection();
}

int CRecoveryRun::LiveConnections() {
    return g_liveConnections.load();
}

void CRecoveryRun::ConnectionDeleter::operator()(dbf::Dbf_Connection* connection) const {
    delete connection;
    --g_liveConnections;
}

template <typename MakeReport>
void CRecoveryRun::KeepReport(MakeReport make) noexcept {
    try {
        m_report = std::make_shared<const dbf::Dbf_RepairReport>(make());
    } catch (...) {
        // No memory for it: RecoveryThreadProc tries a short one.
    }
}

unsigned CRecoveryRun::RecoveryThreadProc() {
    const bool completed = RunRecovery(FileSystemPath(m_strSourcePath), FileSystemPath(m_strSchemaPath));
    if (m_arena)
        m_arena->Close();  // no more rows: its helper thread ends here
    // Released before the page hears of the end, so the page's own release
    // (on Close) can never meet an engine still in use.
    ReleaseConnection();
    if (!m_report)
        KeepReport([] { return dbf::ReportFailure("There was not enough memory to make the report."); });
    emit reportReady(m_report);
    emit runFinished(completed);
    return completed ? 1 : 0;
}

bool CRecoveryRun::RunRecovery(const std::string& sourcePath, const std::string& schemaPath) {
    dbf::Dbf_Connection* engine = nullptr;
    int64_t lastRecord = -1;
    try {
        {
            std::lock_guard<std::mutex> lock(m_connectionMutex);
            if (m_pConnection) {
                m_pConnection->CloseTable();
                m_pConnection.reset();
            }
            m_pConnection.reset(new dbf::Dbf_Connection(m_processRunning));
            ++g_liveConnections;
            engine = m_pConnection.get();
        }
        // A page this computer cannot read ends the run like any other failure.
        engine->ChooseCodePage(CodePageFor(m_strCodePage));

        dbf::Dbf_Recovery recovery(*engine);
        const dbf::RecoveryOutcome outcome = recovery.Open(sourcePath, schemaPath, m_bDeep);
        switch (outcome) {
            case dbf::RecoveryOutcome::NoSchema:
                // The message is the page's to show; the run waits until it is dismissed.
                emit schemaMissing();
                WaitUntil([this] { return m_messageAcknowledged; });
                return FailureExit(*engine, kNoDonorReason);
            case dbf::RecoveryOutcome::DonorRejected:
            case dbf::RecoveryOutcome::Stopped:
                return FailureExit(*engine, dbf::Explain(outcome));
            case dbf::RecoveryOutcome::Ready:
            case dbf::RecoveryOutcome::NoFields:
            case dbf::RecoveryOutcome::NoRecords:
                break;
        }
        emit codePageSettled(CodePageReport(*engine));

        const int fieldCount = std::max(recovery.FieldCount(), 0);
        // Columns with no record under them (or no column at all) end the run.
        if (!BuildColumns(*engine, fieldCount) || outcome != dbf::RecoveryOutcome::Ready)
            return FailureExit(*engine, dbf::Explain(outcome != dbf::RecoveryOutcome::Ready
                                                         ? outcome
                                                         : dbf::RecoveryOutcome::Stopped));
        if (std::string problem = engine->MemoFileProblem(); !problem.empty()) {
            // Said before the records come, and read before they do.
            emit memoFileProblem(QString::fromStdString(dbf::ExplainMemoFileProblem(problem)));
            if (!WaitUntil([this] { return m_messageAcknowledged; }))
                return FailureExit(*engine, dbf::Explain(dbf::RecoveryOutcome::Stopped));
        }

        dbf::Dbf_RepairReport report = dbf::ReportLayout(*engine);
        dbf::Dbf_ReadAudit audit(*engine);
        const size_t span = engine->FieldSpan();
        const int64_t records = recovery.RecordCount();
        emit recordCountKnown(records);
        m_lastHandOver = std::chrono::steady_clock::now();
        dbf::Dbf_RecordText record;
        for (int64_t r = 0;; ++r) {
            // Also once the last record is read: the run never ends beneath the stop question.
            m_waits.WaitWhileHeld();
            if (r >= records || !IsRunning())
                break;
            // The stored bytes first: the text read below moves the file's window.
            const uint8_t* bytes = engine->ReadRecordBytes(r, span);
            const bool deleted = bytes[0] == '*';
            audit.Take(r, bytes);
            // Reads field 0, then checks the flag before each further field.
            engine->ReadRecordText(r, record);
            AddRow(*engine, record, fieldCount, deleted);
            lastRecord = r;
            if (HandOverDue())
                HandOver(lastRecord);
        }
        HandOver(lastRecord);
        // A stopped run's report covers the records read until the stop.
        report.reading = audit.Findings();
        KeepReport([&] { return std::move(report); });
        emit progressMoved(records);
        return true;
    } catch (const dbf::Dbf_FileError& error) {
        KeepRowsRead(lastRecord);
        KeepReport([&] { return dbf::ReportFailure(FileFailure(error)); });
        return false;
    } catch (const std::bad_alloc&) {
        KeepRowsRead(lastRecord);
        KeepReport([] { return dbf::ReportFailure("There was not enough memory to read the whole table."); });
        return false;
    } catch (...) {
        KeepRowsRead(lastRecord);
        KeepReport([] { return dbf::ReportFailure("The table could not be read to its end."); });
        return false;
    }
}

void CRecoveryRun::KeepRowsRead(int64_t lastRecord) noexcept {
    // Whatever failed (a file error, memory): the rows read so far stay.
    try {
        HandOver(lastRecord);
    } catch (...) {
        // Not even that much memory is left: the rows of this batch are lost.
    }
}

bool CRecoveryRun::BuildColumns(dbf::Dbf_Connection& engine, int fieldCount) {
    QStringList titles;
    for (int j = 0; j < fieldCount && IsRunning(); ++j)
        titles.append(QString::fromStdString(engine.GetFieldName(j + 1)) +
                      (engine.IsGuessedColumn(j) ? QStringLiteral(" (guessed)") : QString()));
    emit columnsReady(titles);
    // A stop before the last column still counts as columns in place.
    return fieldCount > 0;
}

bool CRecoveryRun::FailureExit(dbf::Dbf_Connection& engine, const std::string& why) {
    engine.CloseTable();
    KeepReport([&] { return dbf::ReportFailure(why); });
    return false;
}

void CRecoveryRun::AddRow(const dbf::Dbf_Connection& engine, const dbf::Dbf_RecordText& record,
                          int fieldCount, bool deleted) {
    if (!m_arena)
        m_arena = std::make_shared<RowArena>();
    if (!m_pending)
        m_pending = std::make_shared<RecordBatch>(m_arena);
    m_pending->BeginRow(deleted);
    const int cells = std::min(int(record.CellCount()), fieldCount);
    for (int j = 0; j < cells; ++j)
        m_pending->AppendCell(dbf::PresentCell(engine.Field(j), record.Cell(size_t(j))));
    m_pending->EndRow();
}

bool CRecoveryRun::HandOverDue() const {
    return m_pending->RowCount() >= kHandOverRows ||
           std::chrono::steady_clock::now() - m_lastHandOver >= kHandOverInterval;
}

void CRecoveryRun::HandOver(int64_t lastRecord) {
    if (!m_pending || m_pending->RowCount() == 0)
        return;
    // Keeps the page's queue short: memory stays bounded and the grid never lags far behind.
    if (!WaitUntil([this] { return m_batchesInFlight < kBatchesInFlight; }))
        return;
    m_waits.Change([this] { ++m_batchesInFlight; });
    std::shared_ptr<const RecordBatch> batch = std::move(m_pending);
    m_pending.reset();
    emit rowsReady(batch, lastRecord);
    m_lastHandOver = std::chrono::steady_clock::now();
}

template <typename Ready>
bool CRecoveryRun::WaitUntil(Ready ready) {
    return m_waits.WaitUntil(ready);
}

void CRecoveryRun::AcknowledgeMessage() {
    m_waits.Change([this] { m_messageAcknowledged = true; });
}

void CRecoveryRun::BatchTaken() {
    m_waits.Change([this] { --m_batchesInFlight; });
}

void CRecoveryRun::Hold(bool hold) {
    m_waits.Hold(hold);
}

void CRecoveryRun::Cancel() {
    m_waits.Cancel();
}

void CRecoveryRun::ReleaseConnection() {
    std::unique_ptr<dbf::Dbf_Connection, ConnectionDeleter> released;
    {
        std::lock_guard<std::mutex> lock(m_connectionMutex);
        released = std::move(m_pConnection);
    }
    if (released)
        released->CloseTable();
}

}  // namespace tarven
