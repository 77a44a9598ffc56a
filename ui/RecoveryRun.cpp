#include "RecoveryRun.h"

#include <QFile>
#include <algorithm>
#include <atomic>

#include "CodePageChoices.h"
#include "Dbf_Presentation.h"
#include "Dbf_Recovery.h"

namespace tarven {
namespace {

std::atomic<int> g_liveConnections{0};

std::string FileSystemPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

CRecoveryRun::CRecoveryRun(dbf::ProcessRunningFlag& processRunning, QString sourcePath, QString schemaPath,
                           QString codePage)
    : m_processRunning(processRunning),
      m_strSourcePath(std::move(sourcePath)),
      m_strSchemaPath(std::move(schemaPath)),
      m_strCodePage(std::move(codePage)) {}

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

unsigned CRecoveryRun::RecoveryThreadProc() {
    const bool completed = RunRecovery(FileSystemPath(m_strSourcePath), FileSystemPath(m_strSchemaPath));
    if (m_arena)
        m_arena->Close();  // no more rows: its helper thread ends here
    // Released before the page hears of the end, so the page's own release
    // (on Close) can never meet an engine still in use.
    ReleaseConnection();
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
        const dbf::RecoveryOutcome outcome = recovery.Open(sourcePath, schemaPath);
        switch (outcome) {
            case dbf::RecoveryOutcome::NoSchema:
                // The message is the page's to show; the run waits until it is dismissed.
                emit schemaMissing();
                WaitUntil([this] { return m_messageAcknowledged; });
                return FailureExit(*engine);
            case dbf::RecoveryOutcome::DonorRejected:
            case dbf::RecoveryOutcome::Stopped:
                return FailureExit(*engine);
            case dbf::RecoveryOutcome::Ready:
            case dbf::RecoveryOutcome::NoFields:
            case dbf::RecoveryOutcome::NoRecords:
                break;
        }
        emit codePageSettled(CodePageReport(*engine));

        const int fieldCount = std::max(recovery.FieldCount(), 0);
        if (!BuildColumns(*engine, fieldCount) || outcome != dbf::RecoveryOutcome::Ready)
            return FailureExit(*engine);
        if (std::string problem = engine->MemoFileProblem(); !problem.empty()) {
            // Said before the records come, and read before they do.
            emit memoFileProblem(QString::fromStdString(dbf::ExplainMemoFileProblem(problem)));
            if (!WaitUntil([this] { return m_messageAcknowledged; }))
                return FailureExit(*engine);
        }

        const int64_t records = recovery.RecordCount();
        emit recordCountKnown(records);
        m_lastHandOver = std::chrono::steady_clock::now();
        dbf::Dbf_RecordText record;
        for (int64_t r = 0; r < records && IsRunning(); ++r) {
            // Reads field 0, then checks the flag before each further field.
            engine->ReadRecordText(r, record);
            AddRow(*engine, record, fieldCount);
            lastRecord = r;
            if (HandOverDue())
                HandOver(lastRecord);
        }
        HandOver(lastRecord);
        emit progressMoved(records);
        return true;
    } catch (...) {
        // Whatever failed (a file error, memory): the rows read so far stay.
        try {
            HandOver(lastRecord);
        } catch (...) {
            // Not even that much memory is left: the rows of this batch are lost.
        }
        return false;
    }
}

bool CRecoveryRun::BuildColumns(dbf::Dbf_Connection& engine, int fieldCount) {
    QStringList titles;
    for (int j = 0; j < fieldCount && IsRunning(); ++j)
        titles.append(QString::fromStdString(engine.GetFieldName(j + 1)));
    emit columnsReady(titles);
    // A stop before the last column still counts as columns in place.
    return fieldCount > 0;
}

bool CRecoveryRun::FailureExit(dbf::Dbf_Connection& engine) {
    engine.CloseTable();
    return false;
}

void CRecoveryRun::AddRow(const dbf::Dbf_Connection& engine, const dbf::Dbf_RecordText& record,
                          int fieldCount) {
    if (!m_arena)
        m_arena = std::make_shared<RowArena>();
    if (!m_pending)
        m_pending = std::make_shared<RecordBatch>(m_arena);
    m_pending->BeginRow();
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
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        ++m_batchesInFlight;
    }
    std::shared_ptr<const RecordBatch> batch = std::move(m_pending);
    m_pending.reset();
    emit rowsReady(batch, lastRecord);
    m_lastHandOver = std::chrono::steady_clock::now();
}

template <typename Ready>
bool CRecoveryRun::WaitUntil(Ready ready) {
    std::unique_lock<std::mutex> lock(m_waitMutex);
    m_wake.wait(lock, [&] { return m_cancelled || ready(); });
    return !m_cancelled;
}

void CRecoveryRun::AcknowledgeMessage() {
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_messageAcknowledged = true;
    }
    m_wake.notify_all();
}

void CRecoveryRun::BatchTaken() {
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        --m_batchesInFlight;
    }
    m_wake.notify_all();
}

void CRecoveryRun::Cancel() {
    {
        std::lock_guard<std::mutex> lock(m_waitMutex);
        m_cancelled = true;
    }
    m_wake.notify_all();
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
