// The application object: the single-copy guard, start-up with a second copy,
// the whole wizard run modally, and quitting in the middle of a run.
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QToolButton>

#include "AppMutex.h"
#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRecoveryDlgProjDlg.h"
#include "CTarvenDBFRepairDlg.h"
#include "Dbf_File.h"
#include "GuiTestSupport.h"
#include "RecoveryRun.h"

using namespace gui_test;
using tarven::CTarvenDBFRecoveryDlgProjDlg;
using tarven::theApp;

namespace {

// Sockets bound to the guard's name, as the kernel lists them.
int GuardHolders(const QString& name) {
    // Reads the kernel's list of Unix sockets; each line ending in "@" plus the name is an
    // abstract socket bound to that name. Returns -1 when the list cannot be opened, so a caller
    // comparing with 0 or 1 fails rather than passes.
    QFile table("/proc/net/unix");
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int holders = 0;
    const QByteArray entry = "@" + name.toUtf8();
    for (const QByteArray& line : table.readAll().split('\n'))
        if (line.endsWith(entry))
            ++holders;
    return holders;
}

// Starts the real program on the offscreen platform.
std::unique_ptr<QProcess> StartProgram() {
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program start and take its guard without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program->setProcessEnvironment(environment);
    program->setProgram(TARVEN_GUI_EXECUTABLE);
    program->start();
    return program;
}

void Stop(QProcess& program) {
    program.kill();
    // kill is followed by a wait of up to 10 seconds, so the process has ended and dropped its
    // sockets before the caller counts holders.
    program.waitForFinished(10000);
}

// Runs the application's modal start-up; script runs inside the source
// page's modal loop and must end it.
bool RunInitInstance(std::function<void(CTarvenDBFRecoveryDlgProjDlg&)> script) {
    // A zero-delay timer fires only once an event loop runs, here the modal loop InitInstance
    // enters, so the script finds the source page already set as m_pMainWnd.
    QTimer::singleShot(0, [script] {
        auto* source = qobject_cast<CTarvenDBFRecoveryDlgProjDlg*>(theApp().m_pMainWnd);
        if (!source) {
            QFAIL("no source page");
            return;
        }
        script(*source);
    });
    return theApp().InitInstance();
}

QToolButton* Button(QWidget* page, int id) {
    return Control<QToolButton>(page, id);
}

}  // namespace

class AppShellTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void onlyOneGuardOfANameAtATime();
    void guardIsNotInheritedByStartedPrograms();
    void laterCopyKnocksAndTheRunningCopyComesToFront();
    void secondCopyIsRefusedAndAStaleGuardIsNot();
    void twoCopiesStartedAtOnceOnlyOneRuns();
    void helpFileIsBuiltBesideTheProgram();
    void pagesClearTheBusyFlagWhenMade();
    void confirmedCloseOnAHiddenChainEndsTheProgram();
    void quittingDuringARunStopsItAndReleasesTheEngine();
};

static const char* const kTestGuard = "tarvenholtix-dbf-repair test guard";

// Each test starts with no guard held by this process and the last guard error cleared, so any
// error a test reads comes from its own CreateAppMutex call.
void AppShellTest::init() {
    tarven::CloseAppMutex();
    tarven::g_dwAppMutexError = 0;
}

// Releasing the guard leaves the name free for later tests and started programs; LiveConnections
// must be 0, so no run may leave an engine connection open.
void AppShellTest::cleanup() {
    tarven::CloseAppMutex();
    QCOMPARE(tarven::CRecoveryRun::LiveConnections(), 0);
}

void AppShellTest::onlyOneGuardOfANameAtATime() {
    // error starts at 1, so comparing it with 0 shows that CreateNamedGuard wrote it.
    uint32_t error = 1;
    const int first = tarven::CreateNamedGuard(kTestGuard, error);
    QVERIFY(first >= 0);
    QCOMPARE(error, 0u);
    // While the first descriptor is open, a second guard of the same name gets -1 and
    // kErrorAlreadyExists; once it is closed, the name is free at once.
    QCOMPARE(tarven::CreateNamedGuard(kTestGuard, error), -1);
    QCOMPARE(error, tarven::kErrorAlreadyExists);
    ::close(first);
    const int again = tarven::CreateNamedGuard(kTestGuard, error);
    QVERIFY(again >= 0);
    QCOMPARE(error, 0u);
    ::close(again);
}

void AppShellTest::guardIsNotInheritedByStartedPrograms() {
    tarven::CreateAppMutex(kTestGuard);
    QCOMPARE(tarven::g_dwAppMutexError, 0u);
    QProcess helper;  // what a help viewer or browser started from here would be
    // The helper starts while the guard is held. If the child kept a copy of the socket,
    // re-creating the guard after this process closes its own would report already-exists while
    // the helper still runs. That is why Stop comes only after the second CreateAppMutex.
    helper.start("/bin/sleep", {"30"});
    QVERIFY(helper.waitForStarted());
    tarven::CloseAppMutex();
    tarven::CreateAppMutex(kTestGuard);
    Stop(helper);
    QCOMPARE(tarven::g_dwAppMutexError, 0u);
}

void AppShellTest::laterCopyKnocksAndTheRunningCopyComesToFront() {
    uint32_t error = 1;
    const int guard = tarven::CreateNamedGuard(kTestGuard, error);
    QVERIFY(guard >= 0);
    // TakeKnock returns false at once when nobody has knocked. Each knock is taken once: true
    // after one KnockOnRunningCopy, false on the next call.
    QVERIFY(!tarven::TakeKnock(guard));  // nobody knocked: no wait either
    QVERIFY(tarven::KnockOnRunningCopy(kTestGuard));
    QVERIFY(tarven::TakeKnock(guard));
    QVERIFY(!tarven::TakeKnock(guard));
    ::close(guard);
    // With the guard closed, no copy listens on the name, so the knock reports false.
    QVERIFY(!tarven::KnockOnRunningCopy(kTestGuard));  // no copy runs

    // The knocked copy shows its page: un-minimised and raised.
    CTarvenDBFRecoveryDlgProjDlg source;
    source.Create();
    source.show();
    // Shown, then minimised: the state that BringWindowsToFront has to undo.
    source.showMinimized();
    QVERIFY(source.isMinimized());
    theApp().BringWindowsToFront();
    QVERIFY(source.isVisible() && !source.isMinimized());
}

void AppShellTest::secondCopyIsRefusedAndAStaleGuardIsNot() {
    // A copy already running here holds the real guard and would upset every count below, so the
    // test skips.
    if (GuardHolders(tarven::kAppMutexName) != 0)
        QSKIP("a copy of the program is running on this machine");
    auto first = StartProgram();
    QVERIFY(first->waitForStarted());
    // Waits up to 20 seconds for the started program to bind the guard before this process tries.
    QTRY_COMPARE_WITH_TIMEOUT(GuardHolders(tarven::kAppMutexName), 1, 20000);

    MessageRecorder messages;
    tarven::CreateAppMutex();
    QCOMPARE(tarven::g_dwAppMutexError, tarven::kErrorAlreadyExists);
    // With kErrorAlreadyExists recorded, InitInstance returns false. It shows exactly one
    // information box with no owner window and creates no main window.
    QVERIFY(!theApp().InitInstance());
    QCOMPARE(messages.Texts(), QStringList({"Another instance of application is already running"}));
    QCOMPARE(messages.Shown().front().owner, nullptr);
    QCOMPARE(messages.Shown().front().icon, QMessageBox::Information);
    QCOMPARE(messages.Shown().front().caption, QString("Tarvenholtix DBF Repair v2.0"));
    QVERIFY(!theApp().m_pMainWnd);
    QCOMPARE(first->state(), QProcess::Running);  // the running copy is not affected

    // The first copy crashes: its guard goes with it.
    Stop(*first);
    // Killing the first copy drops its socket, so the name is free again with nothing stale left
    // to remove, and this process takes it with error 0.
    QTRY_COMPARE(GuardHolders(tarven::kAppMutexName), 0);
    tarven::CreateAppMutex();
    QCOMPARE(tarven::g_dwAppMutexError, 0u);
    QCOMPARE(GuardHolders(tarven::kAppMutexName), 1);
}

void AppShellTest::twoCopiesStartedAtOnceOnlyOneRuns() {
    if (GuardHolders(tarven::kAppMutexName) != 0)
        QSKIP("a copy of the program is running on this machine");
    auto one = StartProgram();
    auto other = StartProgram();
    QVERIFY(one->waitForStarted() && other->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(GuardHolders(tarven::kAppMutexName), 1, 20000);
    // Give the later copy every chance to take a guard of its own: it cannot.
    QTest::qWait(500);
    // Still one holder after the wait, so the later copy never bound a second socket to the name.
    QCOMPARE(GuardHolders(tarven::kAppMutexName), 1);
    Stop(*one);
    Stop(*other);
    QTRY_COMPARE(GuardHolders(tarven::kAppMutexName), 0);
}

void AppShellTest::helpFileIsBuiltBesideTheProgram() {
#ifndef TARVEN_HELP_BUILT
    QSKIP("chmcmd (Debian package fp-utils) is not installed: the help file is not built");
#else
    // The help file is looked for in the executable's directory, and each listed page path must
    // appear somewhere in its bytes.
    QFile help(QFileInfo(TARVEN_GUI_EXECUTABLE).dir().filePath("Tarvenholtix DBF Repair.chm"));
    QVERIFY2(help.open(QIODevice::ReadOnly), qPrintable(help.fileName()));
    QCOMPARE(help.read(4), QByteArray("ITSF"));  // a compiled HTML help file
    const QByteArray content = help.readAll();
    for (const char* page :
         {"/index.html", "/source_page.html", "/preview_page.html", "/donor_table.html", "/messages.html"})
        QVERIFY2(content.contains(page), page);
#endif
}

void AppShellTest::pagesClearTheBusyFlagWhenMade() {
    MessageRecorder messages;
    TempDir dir;
    theApp().m_strSourcePath = QString::fromStdString(dir.Write("t.dbf", ItemTable(1).Build()));
    theApp().m_strSchemaPath.clear();

    // The flag is set to 1 before each page is made, so the 0 read next shows that the constructor
    // itself cleared it.
    theApp().m_bProcessRunning = 1;
    CTarvenDBFRecoveryDlgProjDlg source;
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);

    theApp().m_bProcessRunning = 1;
    auto* preview = new tarven::CTarvenDBFFilePreviewDlg(&source);
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);
    // Create starts a run on the table; waiting for its end before the flag is set again means the
    // next 0 comes from the save page's constructor alone.
    preview->Create();
    QVERIFY(WaitForRunEnd(preview));

    theApp().m_bProcessRunning = 1;
    new tarven::CTarvenDBFRepairDlg(preview);
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);
}

void AppShellTest::confirmedCloseOnAHiddenChainEndsTheProgram() {
    MessageRecorder messages;
    UrlRecorder urls;
    TempDir dir;
    const std::string table = dir.Write("orders.dbf", ItemTable(5).Build());
    QPointer<tarven::CTarvenDBFFilePreviewDlg> preview;
    QPointer<tarven::CTarvenDBFRepairDlg> save;

    // The script goes from the source page to the preview and then to the save page, checks that
    // only the save page is visible, then confirms the close question with Yes, which must end
    // InitInstance.
    const bool result = RunInitInstance([&](CTarvenDBFRecoveryDlgProjDlg& source) {
        Control<QLineEdit>(&source, tarven::IDC_EDIT_SOURCE_PATH)->setText(QString::fromStdString(table));
        QTest::mouseClick(Button(&source, tarven::IDC_BTN_NEXT), Qt::LeftButton);
        preview = source.PreviewDlg();
        QVERIFY(WaitForRunEnd(preview));
        QTest::mouseClick(Button(preview, tarven::IDC_BTN_NEXT), Qt::LeftButton);
        save = preview->RepairDlg();
        QVERIFY(save && save->isVisible() && !preview->isVisible() && !source.isVisible());
        // The answer is set before the click, because the question box appears during that click.
        messages.Answer(QMessageBox::Yes);
        QTest::mouseClick(Button(save, tarven::IDC_BTN_CLOSE), Qt::LeftButton);
    });
    QVERIFY(!result);
    QVERIFY(!theApp().m_pMainWnd);
    // A QPointer becomes null when its object is destroyed, so both being null shows the pages are
    // gone.
    QVERIFY(!preview && !save);  // destroyed with the source page
    QCOMPARE(messages.Texts(), QStringList({"Do you want to close the application?"}));
    // A web page is opened on close only when ProductWebPage is not empty.
    QCOMPARE(urls.Opened().size(), tarven::ProductWebPage().isEmpty() ? 0 : 1);
}

void AppShellTest::quittingDuringARunStopsItAndReleasesTheEngine() {
    MessageRecorder messages;
    TempDir dir;
    // 200,000 rows keep the run going long enough to quit while it is still active.
    const std::string table = dir.Write("long.dbf", ItemTable(200000).Build());
    bool wasRunning = false;

    const bool result = RunInitInstance([&](CTarvenDBFRecoveryDlgProjDlg& source) {
        Control<QLineEdit>(&source, tarven::IDC_EDIT_SOURCE_PATH)->setText(QString::fromStdString(table));
        QTest::mouseClick(Button(&source, tarven::IDC_BTN_NEXT), Qt::LeftButton);
        tarven::CTarvenDBFFilePreviewDlg* preview = source.PreviewDlg();
        QVERIFY(WaitForFirstRows(preview));
        // The run cannot finish without this thread taking its rows.
        wasRunning = preview->IsRunActive();
        // Quitting mid-run must make InitInstance return false, stop the run, leave no live
        // connection, clear the busy flag and show no message box.
        theApp().PostQuitMessage();
    });
    QVERIFY(!result);
    QVERIFY(wasRunning);
    QCOMPARE(tarven::CRecoveryRun::LiveConnections(), 0);
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);
    dbf::Dbf_File file;
    QVERIFY(file.Open(table));  // the engine let go of the table
    QVERIFY(messages.Shown().empty());
}

GUI_TEST_MAIN(AppShellTest)
#include "AppShellTest.moc"
