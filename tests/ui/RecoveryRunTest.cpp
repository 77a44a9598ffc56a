// The recovery run's side of the hand-over with the page: it waits for the
// page in two places only, and the page can always end both waits.
#include <QThread>
#include <algorithm>
#include <memory>

#include "Dbf_Recovery.h"
#include "GuiTestSupport.h"
#include "HeldFile.h"
#include "RecoveryRun.h"

using namespace gui_test;
using tarven::CRecoveryRun;

namespace {

// Owns one recovery run and the thread that will run RecoveryThreadProc. The thread is created
// here but started only by the test.
struct Worker {
    // The shared running flag is handed to the run and cleared on teardown.
    dbf::ProcessRunningFlag running{1};
    std::unique_ptr<CRecoveryRun> run;
    std::unique_ptr<QThread> thread;

    Worker(const std::string& table, const std::string& donor = {}) {
        run = std::make_unique<CRecoveryRun>(running, QString::fromStdString(table),
                                             QString::fromStdString(donor));
        thread.reset(QThread::create([this] { run->RecoveryThreadProc(); }));
    }
    ~Worker() {
        // Cancel first ends any wait for the page, then the flag is cleared, and only then is the
        // thread joined. The thread member is destroyed before run, which its lambda uses.
        run->Cancel();
        running = 0;
        thread->wait();
    }
};

// What a run sent the page, taken as the page takes it: messages dismissed,
// batches taken at once.
struct RunRecord {
    // Stays -1 until runFinished arrives, then holds 0 or 1 from its completed flag.
    int finished = -1;
    // Set at runFinished, to show reportReady was delivered before the run ended.
    bool reportBeforeEnd = false;
    std::shared_ptr<const dbf::Dbf_RepairReport> report;
    std::vector<std::shared_ptr<const tarven::RecordBatch>> batches;
};

// Plays the page at its most cooperative: each message is acknowledged at once and each batch
// taken on arrival, so neither wait can stall. If runFinished does not arrive within 30 s, the
// record comes back with finished still -1.
RunRecord RunToEnd(const std::string& table, const std::string& donor = {}) {
    Worker worker(table, donor);
    CRecoveryRun* run = worker.run.get();
    RunRecord record;
    QObject receiver;
    QObject::connect(run, &CRecoveryRun::schemaMissing, &receiver, [run] { run->AcknowledgeMessage(); });
    QObject::connect(run, &CRecoveryRun::memoFileProblem, &receiver, [run] { run->AcknowledgeMessage(); });
    QObject::connect(run, &CRecoveryRun::rowsReady, &receiver,
                     [&](std::shared_ptr<const tarven::RecordBatch> batch, qint64) {
                         record.batches.push_back(batch);
                         // Telling the run each batch was taken lets it send more rather than hold
                         // at its limit.
                         run->BatchTaken();
                     });
    QObject::connect(run, &CRecoveryRun::reportReady, &receiver,
                     [&](std::shared_ptr<const dbf::Dbf_RepairReport> report) { record.report = report; });
    QObject::connect(run, &CRecoveryRun::runFinished, &receiver, [&](bool completed) {
        record.reportBeforeEnd = record.report != nullptr;
        record.finished = completed;
    });
    worker.thread->start();
    // qWaitFor processes events, so signals from the worker thread are delivered to these
    // receivers on this thread while it waits.
    QTest::qWaitFor([&] { return record.finished >= 0; }, 30000);
    return record;
}

}  // namespace

class RecoveryRunTest : public QObject {
    Q_OBJECT
private slots:
    void cancelEndsTheWaitForTheNoSchemaMessage();
    void handOverWaitsForThePageToTakeItsBatches();
    void reportSaysWhatTheRunFound();
    void abortedRunReportsWhy_data();
    void abortedRunReportsWhy();
};

void RecoveryRunTest::cancelEndsTheWaitForTheNoSchemaMessage() {
    TempDir dir;
    // A damaged table with no donor makes the run send schemaMissing and then wait for it to be
    // dismissed.
    Worker worker(dir.Write("damaged.dbf", DamagedItemTable(3)));
    QObject receiver;
    bool missing = false;
    int finished = -1;
    connect(worker.run.get(), &CRecoveryRun::schemaMissing, &receiver, [&] { missing = true; });
    connect(worker.run.get(), &CRecoveryRun::runFinished, &receiver,
            [&](bool completed) { finished = completed; });
    worker.thread->start();
    QTRY_VERIFY(missing);
    // wait returning false after 200 ms shows the thread is still blocked on the message.
    QVERIFY(!worker.thread->wait(200));  // it waits for the message to be dismissed
    worker.run->Cancel();                // the page went away instead
    QVERIFY(worker.thread->wait(10000));
    QTRY_COMPARE(finished, 0);
    // Once the run has ended, no connection of any run may remain.
    QCOMPARE(CRecoveryRun::LiveConnections(), 0);
}

void RecoveryRunTest::handOverWaitsForThePageToTakeItsBatches() {
    TempDir dir;
    Worker worker(dir.Write("long.dbf", ItemTable(100000).Build()));
    // Collected on this thread, as the page receives them.
    QObject receiver;
    std::vector<std::pair<std::shared_ptr<const tarven::RecordBatch>, qint64>> batches;
    int finished = -1;
    connect(worker.run.get(), &CRecoveryRun::rowsReady, &receiver,
            [&](std::shared_ptr<const tarven::RecordBatch> batch, qint64 last) {
                batches.emplace_back(batch, last);
            });
    connect(worker.run.get(), &CRecoveryRun::runFinished, &receiver,
            [&](bool completed) { finished = completed; });
    worker.thread->start();

    // Nobody takes the batches: the run holds after a few, however long the table.
    QTRY_COMPARE(int(batches.size()), CRecoveryRun::kBatchesInFlight);
    // After 300 ms, and with pending signals delivered, the count must still equal
    // kBatchesInFlight: the run sends nothing more until a batch is taken.
    QVERIFY(!worker.thread->wait(300));
    QCoreApplication::processEvents();
    QCOMPARE(int(batches.size()), CRecoveryRun::kBatchesInFlight);

    int rows = 0;
    qint64 lastRecord = -1;
    size_t taken = 0;
    // The loop runs until the run has finished and every received batch has been taken. Each taken
    // batch releases the run to send another.
    while (finished < 0 || taken < batches.size()) {
        QTRY_VERIFY(taken < batches.size() || finished >= 0);
        for (; taken < batches.size(); ++taken) {
            const auto& [batch, last] = batches[taken];
            QVERIFY(batch->RowCount() <= CRecoveryRun::kHandOverRows);
            rows += batch->RowCount();
            // Starting from -1, each batch's last record number must advance by exactly its row
            // count, so record numbers run unbroken from 0 to 99999.
            QCOMPARE(last, lastRecord + batch->RowCount());
            lastRecord = last;
            worker.run->BatchTaken();
        }
    }
    QVERIFY(worker.thread->wait(10000));
    QCOMPARE(finished, 1);
    QCOMPARE(rows, 100000);
    QCOMPARE(CRecoveryRun::LiveConnections(), 0);
}

void RecoveryRunTest::reportSaysWhatTheRunFound() {
    TempDir dir;
    TableBuilder builder;
    builder.Field("NAME", 'C', 6).Field("QTY", 'N', 4);
    // Records 1, 4 and 5 get '*' as their flag and the others a blank; the report must count those
    // 3 as deleted.
    const std::vector<int> deleted = {1, 4, 5};
    for (int i = 0; i < 7; ++i)
        builder.Record({"r" + std::to_string(i), std::to_string(i)},
                       std::count(deleted.begin(), deleted.end(), i) ? '*' : ' ');
    const RunRecord record = RunToEnd(dir.Write("flags.dbf", builder.Build()));
    QCOMPARE(record.finished, 1);
    QVERIFY(record.reportBeforeEnd);
    const dbf::Dbf_RepairReport& report = *record.report;
    QVERIFY(report.failure.empty());
    QVERIFY(report.reading.has_value());
    QCOMPARE(report.reading->recordsRead, int64_t(7));
    QCOMPARE(report.reading->deletedRecords, int64_t(3));
    QVERIFY(report.Warnings().empty());

    // The rows carry the flags of their records, in order.
    std::vector<int> flagged;
    int row = 0;
    // Row numbers run on across batches, so the flagged rows can be compared with the record
    // numbers chosen above.
    for (const auto& batch : record.batches) {
        for (int i = 0; i < batch->RowCount(); ++i, ++row)
            if (batch->IsDeleted(i))
                flagged.push_back(row);
    }
    QCOMPARE(row, 7);
    QCOMPARE(flagged, deleted);
    QCOMPARE(CRecoveryRun::LiveConnections(), 0);
}

void RecoveryRunTest::abortedRunReportsWhy_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder";
    QTest::newRow("no donor") << "no donor";
    QTest::newRow("donor rejected") << "donor rejected";
    QTest::newRow("missing file") << "missing file";
    QTest::newRow("file held by another program") << "held";
    QTest::newRow("no whole record") << "no records";
}

void RecoveryRunTest::abortedRunReportsWhy() {
    QFETCH(QString, kind);
    TempDir dir;
    std::string table, donor;
    QString failure;                                    // the reason expected, in full
    std::unique_ptr<testing_support::HeldFile> holder;  // another program's hold on the table
    if (kind == "folder") {
        table = dir.Path().string();
        failure = QString::fromStdString(table) + " is a folder, not a table file.";
    } else if (kind == "no donor") {
        table = dir.Write("damaged.dbf", DamagedItemTable(3));
        failure = tarven::kNoDonorReason;
    } else if (kind == "donor rejected") {
        table = dir.Write("damaged.dbf", DamagedItemTable(3));
        donor = dir.Write("donor.dbf", DamagedItemTable(1));
        failure = QString::fromStdString(dbf::Explain(dbf::RecoveryOutcome::DonorRejected));
    } else if (kind == "missing file") {
        table = (dir.Path() / "gone.dbf").string();
        // Only the start is fixed; the reason given after "cannot open: " is checked through the
        // prefix comparison below.
        failure = QString::fromStdString(table) + ": cannot open: ";
    } else if (kind == "held") {
        table = dir.Write("held.dbf", ItemTable(3).Build());
        // The holder keeps the table held for the rest of the test, so the run's open fails.
        holder = std::make_unique<testing_support::HeldFile>(table);
        QVERIFY(holder->Held());
        failure = QString::fromStdString(table) + ": cannot open: the file is in use by another program";
    } else {
        table = dir.Write("empty.dbf", ItemTable(0).Build());
        failure = QString::fromStdString(dbf::Explain(dbf::RecoveryOutcome::NoRecords));
    }
    const RunRecord record = RunToEnd(table, donor);
    QCOMPARE(record.finished, 0);
    QVERIFY(record.reportBeforeEnd);
    const QString said = QString::fromStdString(record.report->failure);
    // A file error names the file and says why; the rest are whole sentences of their own.
    QVERIFY2(kind == "missing file" || kind == "held" ? said.startsWith(failure) : said == failure,
             qPrintable(said));
    QVERIFY2(said.endsWith('.'), qPrintable(said));
    // The failure is the report's one and only loss, and no reading section is present.
    QCOMPARE(record.report->Losses(), std::vector<std::string>({record.report->failure}));
    QVERIFY(!record.report->reading.has_value());
    QCOMPARE(CRecoveryRun::LiveConnections(), 0);
}

GUI_TEST_MAIN(RecoveryRunTest)
#include "RecoveryRunTest.moc"
