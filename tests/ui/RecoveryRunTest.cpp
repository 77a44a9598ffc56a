// The recovery run's side of the hand-over with the page: it waits for the
// page in two places only, and the page can always end both waits.
#include <QThread>
#include <memory>

#include "GuiTestSupport.h"
#include "RecoveryRun.h"

using namespace gui_test;
using tarven::CRecoveryRun;

namespace {

struct Worker {
    dbf::ProcessRunningFlag running{1};
    std::unique_ptr<CRecoveryRun> run;
    std::unique_ptr<QThread> thread;

    Worker(const std::string& table, const std::string& donor = {}) {
        run = std::make_unique<CRecoveryRun>(running, QString::fromStdString(table),
                                             QString::fromStdString(donor));
        thread.reset(QThread::create([this] { run->RecoveryThreadProc(); }));
    }
    ~Worker() {
        run->Cancel();
        running = 0;
        thread->wait();
    }
};

}  // namespace

class RecoveryRunTest : public QObject {
    Q_OBJECT
private slots:
    void cancelEndsTheWaitForTheNoSchemaMessage();
    void handOverWaitsForThePageToTakeItsBatches();
};

void RecoveryRunTest::cancelEndsTheWaitForTheNoSchemaMessage() {
    TempDir dir;
    Worker worker(dir.Write("damaged.dbf", DamagedItemTable(3)));
    QObject receiver;
    bool missing = false;
    int finished = -1;
    connect(worker.run.get(), &CRecoveryRun::schemaMissing, &receiver, [&] { missing = true; });
    connect(worker.run.get(), &CRecoveryRun::runFinished, &receiver,
            [&](bool completed) { finished = completed; });
    worker.thread->start();
    QTRY_VERIFY(missing);
    QVERIFY(!worker.thread->wait(200));  // it waits for the message to be dismissed
    worker.run->Cancel();                // the page went away instead
    QVERIFY(worker.thread->wait(10000));
    QTRY_COMPARE(finished, 0);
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
    QVERIFY(!worker.thread->wait(300));
    QCoreApplication::processEvents();
    QCOMPARE(int(batches.size()), CRecoveryRun::kBatchesInFlight);

    int rows = 0;
    qint64 lastRecord = -1;
    size_t taken = 0;
    while (finished < 0 || taken < batches.size()) {
        QTRY_VERIFY(taken < batches.size() || finished >= 0);
        for (; taken < batches.size(); ++taken) {
            const auto& [batch, last] = batches[taken];
            QVERIFY(batch->RowCount() <= CRecoveryRun::kHandOverRows);
            rows += batch->RowCount();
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

GUI_TEST_MAIN(RecoveryRunTest)
#include "RecoveryRunTest.moc"
