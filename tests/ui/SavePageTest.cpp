// The save page: its controls and refusals, and real saves of fixture tables
// driven through the page, with every message answered through the hook.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRepairDlg.h"
#include "Dbf_Recovery.h"
#include "GuiTestSupport.h"
#include "RecoveryRun.h"
#include "SaveRequest.h"

using namespace gui_test;
using tarven::CTarvenDBFFilePreviewDlg;
using tarven::CTarvenDBFRepairDlg;
using tarven::theApp;

namespace {

namespace fs = std::filesystem;

// Each of these five helpers narrows Control to one widget type, and some to one fixed id, so the
// tests find the page's controls by the same ids the page itself uses.
QToolButton* Button(const QWidget* page, int id) {
    return Control<QToolButton>(page, id);
}
QRadioButton* Radio(const QWidget* page, int id) {
    return Control<QRadioButton>(page, id);
}
QLineEdit* Destination(const QWidget* page) {
    return Control<QLineEdit>(page, tarven::IDC_EDIT_DESTINATION);
}
QCheckBox* LeaveDeletedOut(const QWidget* page) {
    return Control<QCheckBox>(page, tarven::IDC_CHK_LEAVE_DELETED_OUT);
}
QLabel* PreviewStoppedNote(const QWidget* page) {
    return Control<QLabel>(page, tarven::IDC_STATIC_PREVIEW_STOPPED);
}

// The rows of a preview page, cell by cell.
std::vector<QStringList> Rows(const CTarvenDBFFilePreviewDlg& page) {
    // Reads every cell through the model's data() with the default role and turns it into a
    // string, so the comparison is on what the model hands out. An empty model gives an empty
    // vector.
    const tarven::CRecordTableModel& model = page.Records();
    std::vector<QStringList> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model.columnCount(); ++column)
            cells.append(model.data(model.index(row, column)).toString());
        rows.push_back(cells);
    }
    return rows;
}

// The names in a folder, sorted.
QStringList Entries(const fs::path& folder) {
    // Hidden and system files are listed too, so a leftover temporary or dot-file still shows up.
    // Folders are left out, and the names are sorted so they can be compared with a fixed list.
    return QDir(QString::fromStdString(folder.string()))
        .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

QByteArray Contents(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    // A file that cannot be opened reads as an empty array, so a missing file never compares equal
    // to "old contents".
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A table with a memo field: the output gets a memo file of its own.
void WriteMemoTable(const TempDir& dir, const std::string& name) {
    // The memo block numbers that AddPlain returns go into the ten-wide NOTES field,
    // right-aligned. The second record carries the '*' flag. The third has an empty memo and an
    // empty QTY, and each QTY value fills the five characters its field is declared with.
    testing_support::MemoBuilder memo;
    const int first = memo.AddPlain("First memo,\r\nsecond line.");
    const int second = memo.AddPlain("Another memo");
    TableBuilder builder;
    builder.Field("NAME", 'C', 6).Field("NOTES", 'M', 10).Field("QTY", 'N', 5, 1);
    builder.Record({"one", testing_support::RightAligned(std::to_string(first), 10), "  1.5"});
    builder.Record({"two", testing_support::RightAligned(std::to_string(second), 10), " 12.0"}, '*');
    builder.Record({"three", "", ""});
    dir.Write(name + ".dbf", builder.Build());
    // The source memo file is named with ".DBT" in capitals, while the saved copy's memo file is
    // expected in lower case (".dbt") by the save test.
    dir.Write(name + ".DBT", memo.Build());
}

// A table of three records, the second flagged deleted, with a memo each.
void WriteTableWithDeletedRecord(const TempDir& dir, const std::string& name) {
    testing_support::MemoBuilder memo;
    TableBuilder builder;
    builder.Field("NAME", 'C', 6).Field("NOTES", 'M', 10);
    // Each record gets its own memo block, numbered in the order the blocks were added. Only "two"
    // is given the '*' deletion flag; the others get a space.
    for (const std::string& record : {"one", "two", "three"}) {
        const int block = memo.AddPlain("memo of " + record);
        builder.Record({record, testing_support::RightAligned(std::to_string(block), 10)},
                       record == "two" ? '*' : ' ');
    }
    dir.Write(name + ".dbf", builder.Build());
    dir.Write(name + ".DBT", memo.Build());
}

// The first column and the deletion flag of each record of a saved dBASE
// table, as our engine reads them.
QStringList SavedDbfRecords(const fs::path& table) {
    // The flag starts at 1, the value the app's running flag holds while a run is going on, as the
    // tests below set it by hand.
    dbf::ProcessRunningFlag running{1};
    dbf::Dbf_Recovery recovery(running);
    // The second argument is an empty string, matching the empty schema path the tests use. Any
    // outcome other than Ready gives a single marker entry, so a comparison with the expected
    // names fails with a readable value.
    if (recovery.Open(table.string(), std::string()) != dbf::RecoveryOutcome::Ready)
        return {"(unreadable)"};
    dbf::Dbf_Connection& engine = recovery.Connection();
    QStringList records;
    for (int64_t r = 0; r < recovery.RecordCount(); ++r) {
        // Byte 0 of a raw dBASE record is its deletion flag, and '*' marks a deleted record.
        const bool deleted = engine.ReadRecordBytes(r)[0] == '*';
        // The value is trimmed because character fields are padded to their width. For example,
        // "one" in the six-wide NAME field reads back as "one" followed by three spaces.
        records.append(QString::fromStdString(engine.ReadFieldValue(0, r)).trimmed() +
                       (deleted ? " (deleted)" : ""));
    }
    // The table is closed before returning. The early return after a failed Open never reaches
    // this.
    engine.CloseTable();
    return records;
}

// The NAME column of the one table of a saved Access database, as mdbtools
// reads it; empty when mdbtools cannot read it.
QStringList SavedMdbNames(const fs::path& database) {
    // The saved database holds a single table. mdb-tables with -1 prints one table name per line,
    // so the trimmed output is that table's name. A timeout of 60 s or a nonzero exit code gives
    // an empty list, which never equals the expected names.
    const QString path = QString::fromStdString(database.string());
    QProcess tables;
    tables.start("mdb-tables", {"-1", path});
    if (!tables.waitForFinished(60000) || tables.exitCode() != 0)
        return {};
    const QString table = QString::fromUtf8(tables.readAllStandardOutput()).trimmed();
    QProcess exported;
    // With -Q, mdb-export leaves text fields unquoted. The first output line is the header of
    // column names.
    exported.start("mdb-export", {"-Q", path, table});
    if (!exported.waitForFinished(60000) || exported.exitCode() != 0)
        return {};
    QStringList lines = QString::fromUtf8(exported.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return {};
    // If there is no NAME column, indexOf gives -1 and value(-1) returns an empty string, so every
    // entry comes out empty rather than crashing.
    const int name = lines.takeFirst().split(',').indexOf("NAME");
    QStringList names;
    // Lines are split on commas. The fixture names ("one", "two", "three") contain none.
    for (const QString& line : lines)
        names.append(line.split(',').value(name).trimmed());
    return names;
}

bool HaveMdbTools() {
    QProcess probe;
    // The check is that the process started and ended normally, not what it printed or its exit
    // code. If the program is not installed, start fails and waitForFinished returns false.
    probe.start("mdb-tables", {"--version"});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit;
}

}  // namespace

// QtTest runs each private slot as a test case, calling init before and cleanup after each one. A
// slot ending in _data supplies the rows for the slot of the same name without that suffix.
class SavePageTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void freshPageIsIdle();
    void newControlsFitBesideTheOthers();
    void busyPageRefusesEverythingButStop();
    void stopAsksOnlyWhileBusy();
    void radioButtonsStayExclusive();
    void destinationIsCheckedBeforeAnythingRuns_data();
    void destinationIsCheckedBeforeAnythingRuns();
    void browsedFolderIsTrimmedAndMustExist();
    void saveWritesTheRowsThePreviewShowed_data();
    void saveWritesTheRowsThePreviewShowed();
    void existingOutputIsReplacedOnlyAfterYes();
    void stopDuringASaveLeavesNothingBehind();
    void saveHoldsStillWhileTheStopQuestionIsOpen();
    void saveAlreadyInPlaceClosesTheStopQuestion();
    void destroyingThePageDuringASaveIsSafe();
    void accessSaveCountsRecordsInEachPass();
    void leaveDeletedOutReachesTheSavedTable_data();
    void leaveDeletedOutReachesTheSavedTable();
    void noteShowsOnlyAfterAStoppedPreview();
    void endMessageListsTheWarnings();
    void saveWithWarningsSaysWhatWasLost();
    void earlierCopyLeftByAStoppedSaveIsNamed();
    void backAndHome();
    void enterAndEscapeDoNothing();

private:
    // Runs the preview on table and presses its Next.
    CTarvenDBFRepairDlg* OpenSavePage(const std::string& table);
    // Types the destination, presses Save and waits for the end of the write.
    int SaveTo(const fs::path& folder);
    // A new, empty folder "out" in the test's folder, typed into the page's
    // destination when a page is given.
    fs::path MakeOutputFolder(CTarvenDBFRepairDlg* page = nullptr);

    // A fresh temporary folder for each test; the tables, output folders and copies made by the
    // tests all live under it.
    std::unique_ptr<TempDir> m_dir;
    // Parent of the preview page and, through it, of the save page. Destroying it takes both pages
    // with it.
    std::unique_ptr<QWidget> m_source;  // stands in for the source page
    // A raw pointer, owned by m_source through Qt parenting. It is reset by hand wherever a test
    // deletes it or cleanup drops its parent.
    CTarvenDBFFilePreviewDlg* m_preview = nullptr;
    // A QPointer, so it reads null once the page is destroyed; cleanup and several tests check
    // this.
    QPointer<CTarvenDBFRepairDlg> m_page;
};

void SavePageTest::init() {
    // Each test starts with a new temporary folder and a new, hidden source widget.
    m_dir = std::make_unique<TempDir>();
    m_source = std::make_unique<QWidget>();
}

void SavePageTest::cleanup() {
    m_source.reset();  // takes the preview and save pages with it
    m_preview = nullptr;
    // Resetting the source must already have destroyed the save page. If the page survives here,
    // it was not part of the source's widget tree.
    QVERIFY(!m_page);
    m_dir.reset();
    // Several tests set the shared running flag to 1 by hand, so it is cleared here before the
    // next test.
    theApp().m_bProcessRunning = 0;
    // No recovery connection may stay open once a test's pages and folder are gone.
    QCOMPARE(tarven::CRecoveryRun::LiveConnections(), 0);
}

CTarvenDBFRepairDlg* SavePageTest::OpenSavePage(const std::string& table) {
    // The preview page takes its table from the app's source path. The schema path is cleared so
    // no earlier test's value reaches this run.
    theApp().m_strSourcePath = QString::fromStdString(table);
    theApp().m_strSchemaPath.clear();
    m_preview = new CTarvenDBFFilePreviewDlg(m_source.get());
    m_preview->Create();
    m_preview->show();
    // Gives nullptr when the preview's run does not end, so callers fail on QVERIFY(page) rather
    // than pressing a button that is not ready.
    if (!WaitForRunEnd(m_preview))
        return nullptr;
    QTest::mouseClick(Button(m_preview, tarven::IDC_BTN_NEXT), Qt::LeftButton);
    // Next builds the save page. RepairDlg() hands it back, and it is kept in m_page so SaveTo and
    // cleanup can see it.
    m_page = m_preview->RepairDlg();
    return m_page;
}

fs::path SavePageTest::MakeOutputFolder(CTarvenDBFRepairDlg* page) {
    const fs::path out = m_dir->Path() / "out";
    // If "out" already exists, create_directory returns false without throwing.
    fs::create_directory(out);
    if (page)
        Destination(page)->setText(QString::fromStdString(out.string()));
    return out;
}

int SavePageTest::SaveTo(const fs::path& folder) {
    Destination(m_page)->setText(QString::fromStdString(folder.string()));
    // The spy is made before the click so it catches a saveEnded emitted at any point after Save
    // is pressed.
    QSignalSpy ended(m_page.data(), &CTarvenDBFRepairDlg::saveEnded);
    QTest::mouseClick(Button(m_page, tarven::IDC_BTN_SAVE), Qt::LeftButton);
    // If the save is not active straight after the click, the page refused it on the spot, for
    // example for a bad destination. That gives -1, and -2 means no end came within 60 s.
    if (!m_page->IsSaveActive())
        return -1;  // refused before it started
    if (!ended.wait(60000))
        return -2;
    // This is the first argument of the first emission, a SaveStatus value. For example, Declined
    // comes back when the replace question is answered No.
    return ended.front().front().toInt();
}

void SavePageTest::freshPageIsIdle() {
    MessageRecorder messages;
    const std::string table = m_dir->Write("orders.dbf", ItemTable(3).Build());
    theApp().m_strSchemaPath = "ignored";
    CTarvenDBFRepairDlg* page = OpenSavePage(table);
    QVERIFY(page && page->isVisible());
    // Once the preview's run has ended, the shared flag is back to 0 before the save page opens.
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);

    QVERIFY(Destination(page)->text().isEmpty());
    QVERIFY(Destination(page)->isEnabled());
    QVERIFY(Radio(page, tarven::IDC_RADIO_SAVE_AS_DBF)->isChecked());
    QVERIFY(!Radio(page, tarven::IDC_RADIO_SAVE_AS_MDB)->isChecked());
    QVERIFY(!Button(page, tarven::IDC_BTN_SAVE)->isHidden());
    QVERIFY(Button(page, tarven::IDC_BTN_SAVE_STOP)->isHidden());
    QVERIFY(Control<QLabel>(page, tarven::IDC_STATIC_BUSY)->isHidden());
    QVERIFY(Control<QLabel>(page, tarven::IDC_STATIC_SAVE_STATUS)->isHidden());
    QVERIFY(Control<QProgressBar>(page, tarven::IDC_PROGRESS)->isHidden());
    QCOMPARE(Control<QProgressBar>(page, tarven::IDC_PROGRESS)->value(), 0);
    // Stop takes Save's place.
    QCOMPARE(Button(page, tarven::IDC_BTN_SAVE_STOP)->geometry(),
             Button(page, tarven::IDC_BTN_SAVE)->geometry());

    // Each tooltip is compared word for word, including its punctuation.
    const std::pair<int, const char*> tooltips[] = {
        {tarven::IDC_BTN_HOME, "Click home button to get on the home page of the software"},
        {tarven::IDC_BTN_SAVE, "Click Save button to save repair DBF file data."},
        {tarven::IDC_BTN_SAVE_STOP, "Click Stop button to stop the running process."},
        {tarven::IDC_BTN_BROWSE_DESTINATION, "Browse folder to save output file...."},
    };
    for (const auto& [id, tooltip] : tooltips)
        QCOMPARE(Button(page, id)->toolTip(), QString(tooltip));
    QCOMPARE(Button(page, tarven::IDC_BTN_BROWSE_DESTINATION)->text(), QString("...."));

    // Deleted records are kept unless the user asks otherwise.
    QCheckBox* leaveOut = LeaveDeletedOut(page);
    QVERIFY(leaveOut && !leaveOut->isHidden() && leaveOut->isEnabled());
    QVERIFY(!leaveOut->isChecked());
    QCOMPARE(leaveOut->text(), QString("Leave deleted records out"));
    QCOMPARE(leaveOut->accessibleName(), QString("Leave deleted records out"));
    QCOMPARE(leaveOut->toolTip(), QString(tarven::kLeaveDeletedOutTip));
    QVERIFY(leaveOut->toolTip().contains("deleted records are kept"));
    // The save request follows the box, so an unchecked box means deleted records go into the
    // output.
    QVERIFY(!page->Request().leaveDeletedOut);
    // The preview read the whole table: nothing to say about it.
    QVERIFY(PreviewStoppedNote(page) && PreviewStoppedNote(page)->isHidden());
    // Opening the page must not raise any message.
    QVERIFY(messages.Shown().empty());
}

void SavePageTest::newControlsFitBesideTheOthers() {
    MessageRecorder messages;
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("orders.dbf", ItemTable(3).Build()));
    QVERIFY(page);
    const QWidget* added[] = {LeaveDeletedOut(page), PreviewStoppedNote(page)};
    for (const QWidget* widget : added) {
        // Each added control must lie wholly inside the page.
        QVERIFY(page->rect().contains(widget->geometry()));
        QVERIFY(!widget->accessibleName().isEmpty());
        // Nothing the page shows, now or while it saves, lies under them.
        for (const QObject* child : page->children()) {
            const auto* other = qobject_cast<const QWidget*>(child);
            // Top-level windows are skipped because they are not laid out on the page.
            if (!other || other == widget || other->isWindow())
                continue;
            QVERIFY2(!widget->geometry().intersects(other->geometry()),
                     qPrintable(widget->objectName() + " overlaps " + other->objectName() + " " +
                                other->metaObject()->className()));
        }
    }
    QVERIFY(PreviewStoppedNote(page)->wordWrap());
    // The note's two or three lines fit its place.
    const QLabel* note = PreviewStoppedNote(page);
    // For a word-wrapped label, heightForWidth gives the height its text needs at the current
    // width. That height must fit within the label's actual height.
    QVERIFY(note->heightForWidth(note->width()) <= note->height());
    QVERIFY(LeaveDeletedOut(page)->sizeHint().width() <= LeaveDeletedOut(page)->width());
}

void SavePageTest::busyPageRefusesEverythingButStop() {
    MessageRecorder messages;
    const std::string table = m_dir->Write("orders.dbf", ItemTable(3).Build());
    CTarvenDBFRepairDlg* page = OpenSavePage(table);
    QVERIFY(page);
    Destination(page)->setText(QString::fromStdString(m_dir->Path().string()));

    // The flag is set by hand without starting any work, so each button sees a busy app and no
    // real save runs.
    theApp().m_bProcessRunning = 1;
    for (int id : {tarven::IDC_BTN_BROWSE_DESTINATION, tarven::IDC_BTN_BACK, tarven::IDC_BTN_HOME,
                   tarven::IDC_BTN_CLOSE, tarven::IDC_BTN_TITLE_CLOSE, tarven::IDC_BTN_SAVE}) {
        // The messages are cleared for each button, so each click must raise exactly one message:
        // the busy notice, with an information icon and owned by the page.
        messages.Clear();
        QTest::mouseClick(Button(page, id), Qt::LeftButton);
        QCOMPARE(messages.Texts(), QStringList({tarven::kSaveBusyText}));
        QCOMPARE(messages.Shown().front().icon, QMessageBox::Information);
        QCOMPARE(messages.Shown().front().owner, page);
        // Back did not bring the preview back, and Save did not start writing.
        QVERIFY(page->isVisible() && !m_preview->isVisible());
        QVERIFY(!page->IsSaveActive());
    }
    // Neither Close nor the title bar's close asked the app to quit while it was busy.
    QCOMPARE(theApp().QuitRequests(), 0);
    // No file was written into the folder that was typed as the destination.
    QCOMPARE(Entries(m_dir->Path()), QStringList({"orders.dbf"}));
    QCOMPARE(theApp().m_bProcessRunning.load(), 1);
}

void SavePageTest::stopAsksOnlyWhileBusy() {
    MessageRecorder messages;
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("orders.dbf", ItemTable(3).Build()));
    QVERIFY(page);

    // The slot is called directly. While idle, Stop has nothing to stop and asks nothing.
    page->OnBnClickedStop();
    QVERIFY(messages.Shown().empty());

    theApp().m_bProcessRunning = 1;
    // This queues the answer the message hook gives to the next question that is shown.
    messages.Answer(QMessageBox::No);
    page->OnBnClickedStop();
    QCOMPARE(messages.Texts(), QStringList({tarven::kStopQuestion}));
    QCOMPARE(messages.Shown().front().icon, QMessageBox::Information);
    QCOMPARE(messages.Shown().front().buttons, QMessageBox::Yes | QMessageBox::No);
    // Answering No leaves the run going, so the flag stays 1.
    QCOMPARE(theApp().m_bProcessRunning.load(), 1);

    messages.Answer(QMessageBox::Yes);
    page->OnBnClickedStop();
    // Answering Yes stops the run by clearing the shared running flag to 0.
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);
}

void SavePageTest::radioButtonsStayExclusive() {
    MessageRecorder messages;
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("orders.dbf", ItemTable(3).Build()));
    QVERIFY(page);
    QRadioButton* mdb = Radio(page, tarven::IDC_RADIO_SAVE_AS_MDB);
    QRadioButton* dbf = Radio(page, tarven::IDC_RADIO_SAVE_AS_DBF);
    // Clicking the checked button again keeps it checked.
    const std::pair<QRadioButton*, bool> clicks[] = {{dbf, true}, {mdb, false}, {mdb, false}, {dbf, true}};
    for (const auto& [button, dbfChecked] : clicks) {
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(dbf->isChecked(), dbfChecked);
        QCOMPARE(mdb->isChecked(), !dbfChecked);
    }
    // They work while busy too.
    theApp().m_bProcessRunning = 1;
    QTest::mouseClick(mdb, Qt::LeftButton);
    QVERIFY(mdb->isChecked() && !dbf->isChecked());
    QVERIFY(messages.Shown().empty());
}

void SavePageTest::destinationIsCheckedBeforeAnythingRuns_data() {
    // The temporary folder is made for each test, so the rows carry a "<dir>" placeholder that the
    // test replaces with the real path.
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QString() << QString("Please select the destination folder.");
    QTest::newRow("missing folder") << QString("<dir>/missing")
                                    << QString("The destination folder \"<dir>/missing\" does not exist.");
    // Here the destination is the source table itself, which exists as a file.
    QTest::newRow("a file")
        << QString("<dir>/orders.dbf")
        << QString(
               "The destination \"<dir>/orders.dbf\" is a file, not a folder. Please select a "
               "folder.");
}

void SavePageTest::destinationIsCheckedBeforeAnythingRuns() {
    QFETCH(QString, destination);
    QFETCH(QString, message);
    MessageRecorder messages;
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("orders.dbf", ItemTable(3).Build()));
    QVERIFY(page);
    const QString dir = QString::fromStdString(m_dir->Path().string());
    destination.replace("<dir>", dir);
    message.replace("<dir>", dir);

    Destination(page)->setText(destination);
    QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE), Qt::LeftButton);
    // Each bad destination gives exactly one message, worded for its case and owned by the page.
    QCOMPARE(messages.Texts(), QStringList({message}));
    QCOMPARE(messages.Shown().front().owner, page);
    // The check happens before any writing: no save is started, the flag stays 0, Save stays
    // shown, and the folder still holds only the source.
    QVERIFY(!page->IsSaveActive());
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);
    QVERIFY(!Button(page, tarven::IDC_BTN_SAVE)->isHidden());
    QCOMPARE(Entries(m_dir->Path()), QStringList({"orders.dbf"}));
}

void SavePageTest::browsedFolderIsTrimmedAndMustExist() {
    const QString dir = QString::fromStdString(m_dir->Path().string());
    const QString file = QString::fromStdString(m_dir->Write("orders.dbf", ItemTable(1).Build()));
    // Whitespace around the path is trimmed on both sides, tabs and newlines included.
    QCOMPARE(tarven::AcceptedFolder(" \t" + dir + " \n"), dir);
    // The root folder is accepted as it stands.
    QCOMPARE(tarven::AcceptedFolder("/"), QString("/"));
    // A missing folder, a file and a path of only spaces all give an empty string.
    QCOMPARE(tarven::AcceptedFolder(dir + "/missing"), QString());
    QCOMPARE(tarven::AcceptedFolder(file), QString());
    QCOMPARE(tarven::AcceptedFolder("   "), QString());
}

void SavePageTest::saveWritesTheRowsThePreviewShowed_data() {
    QTest::addColumn<bool>("memo");
    QTest::newRow("plain table") << false;
    QTest::newRow("memo table") << true;
}

void SavePageTest::saveWritesTheRowsThePreviewShowed() {
    QFETCH(bool, memo);
    MessageRecorder messages;
    std::string table;
    if (memo) {
        WriteMemoTable(*m_dir, "notes");
        table = (m_dir->Path() / "notes.dbf").string();
    } else {
        table = m_dir->Write("orders.dbf", ItemTable(25).Build());
    }
    // The source bytes are taken before the save, so the test can show afterwards that the source
    // was never written to.
    const QByteArray sourceBytes = Contents(table);
    CTarvenDBFRepairDlg* page = OpenSavePage(table);
    QVERIFY(page);
    // These are the rows the preview showed. The saved copy is later read back and must show the
    // same rows.
    const std::vector<QStringList> shown = Rows(*m_preview);
    QVERIFY(!shown.empty());
    const fs::path out = MakeOutputFolder(page);

    // The writing state is in place as soon as Save returns.
    QSignalSpy ended(page, &CTarvenDBFRepairDlg::saveEnded);
    // mouseClick returns once the click has been handled. The checks that follow run before any
    // further events, so they show the state Save sets up before returning.
    QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE), Qt::LeftButton);
    QCOMPARE(theApp().m_bProcessRunning.load(), 1);
    QVERIFY(Button(page, tarven::IDC_BTN_SAVE)->isHidden());
    QVERIFY(!Button(page, tarven::IDC_BTN_SAVE_STOP)->isHidden());
    QVERIFY(!Control<QLabel>(page, tarven::IDC_STATIC_BUSY)->isHidden());
    QVERIFY(!Control<QLabel>(page, tarven::IDC_STATIC_SAVE_STATUS)->isHidden());
    QVERIFY(!Control<QProgressBar>(page, tarven::IDC_PROGRESS)->isHidden());
    QVERIFY(!Destination(page)->isEnabled());
    QVERIFY(!Radio(page, tarven::IDC_RADIO_SAVE_AS_DBF)->isEnabled());
    QVERIFY(!Radio(page, tarven::IDC_RADIO_SAVE_AS_MDB)->isEnabled());
    QVERIFY(ended.wait(60000));
    // The save's end comes through saveEnded, and its status must be Saved.
    QCOMPARE(ended.front().front().toInt(), int(output::SaveStatus::Saved));

    // Idle again, and the result said so.
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);
    QVERIFY(!Button(page, tarven::IDC_BTN_SAVE)->isHidden());
    QVERIFY(Button(page, tarven::IDC_BTN_SAVE_STOP)->isHidden());
    QVERIFY(Control<QLabel>(page, tarven::IDC_STATIC_BUSY)->isHidden());
    QVERIFY(Control<QProgressBar>(page, tarven::IDC_PROGRESS)->isHidden());
    QVERIFY(Destination(page)->isEnabled());
    QVERIFY(Radio(page, tarven::IDC_RADIO_SAVE_AS_DBF)->isEnabled());
    // A finished save shows exactly one message with an information icon.
    QCOMPARE(messages.Shown().size(), size_t(1));
    QCOMPARE(messages.Shown().front().icon, QMessageBox::Information);
    const std::string stem = memo ? "notes_recovered" : "orders_recovered";
    const fs::path written = out / (stem + ".dbf");
    // The count comes from the preview's rows. For the plain table, the message must begin "25
    // records were saved to" followed by the path of orders_recovered.dbf inside "out".
    QVERIFY2(messages.Texts().front().startsWith(QString("%1 records were saved to %2")
                                                     .arg(shown.size())
                                                     .arg(QString::fromStdString(written.string()))),
             qPrintable(messages.Texts().front()));
    // A clean save adds no warnings section.
    QVERIFY2(!messages.Texts().front().contains("Warnings:"), qPrintable(messages.Texts().front()));
    QStringList expected{QString::fromStdString(stem + ".dbf")};
    if (memo)
        expected.append(QString::fromStdString(stem + ".dbt"));
    // The output is named after the source with "_recovered" added. A memo table also gets a
    // lower-case ".dbt" file, and nothing else may be left in the folder.
    QCOMPARE(Entries(out), expected);
    QCOMPARE(Contents(table), sourceBytes);

    // Our own engine reads the copy back as the preview showed the source.
    std::unique_ptr<QWidget> otherSource = std::make_unique<QWidget>();
    theApp().m_strSourcePath = QString::fromStdString(written.string());
    auto* check = new CTarvenDBFFilePreviewDlg(otherSource.get());
    check->Create();
    // The second preview reads the written copy, which the source path now points to.
    QVERIFY(WaitForRunEnd(check));
    QCOMPARE(Rows(*check), shown);
}

void SavePageTest::existingOutputIsReplacedOnlyAfterYes() {
    MessageRecorder messages;
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("orders.dbf", ItemTable(4).Build()));
    QVERIFY(page);
    // No page is passed here, because SaveTo types the destination itself.
    const fs::path out = MakeOutputFolder();
    const fs::path existing = out / "orders_recovered.dbf";
    QFile old(QString::fromStdString(existing.string()));
    // A short placeholder file stands where the output will go, so the save has to ask before
    // replacing it.
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old contents") > 0);
    old.close();

    messages.Answer(QMessageBox::No);
    // Answering No gives Declined.
    QCOMPARE(SaveTo(out), int(output::SaveStatus::Declined));
    QCOMPARE(messages.Texts().front(),
             QString::fromStdString(existing.string()) + " already exists. Do you want to replace it?");
    QCOMPARE(messages.Shown().front().icon, QMessageBox::Question);
    QCOMPARE(messages.Shown().front().buttons, QMessageBox::Yes | QMessageBox::No);
    // There are two messages: the replace question, then one information message. The old file is
    // left untouched, and no temporary file remains.
    QCOMPARE(messages.Shown().size(), size_t(2));
    QCOMPARE(messages.Shown().back().icon, QMessageBox::Information);
    QCOMPARE(Contents(existing), QByteArray("old contents"));
    QCOMPARE(Entries(out), QStringList({"orders_recovered.dbf"}));
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);

    messages.Clear();
    messages.Answer(QMessageBox::Yes);
    // Answering Yes gives Saved.
    QCOMPARE(SaveTo(out), int(output::SaveStatus::Saved));
    QCOMPARE(messages.Shown().size(), size_t(2));
    QVERIFY(messages.Texts().back().startsWith("4 records were saved to "));
    // The output is a real table holding four records, so it is far longer than the twelve bytes
    // of "old contents".
    QVERIFY(Contents(existing).size() > 100);
    QCOMPARE(Entries(out), QStringList({"orders_recovered.dbf"}));
}

void SavePageTest::stopDuringASaveLeavesNothingBehind() {
    MessageRecorder messages;
    // The table has 100,000 records, so the save lasts long enough to be stopped part-way.
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("long.dbf", ItemTable(100000).Build()));
    QVERIFY(page);
    const fs::path out = MakeOutputFolder();
    const fs::path existing = out / "long_recovered.dbf";
    QFile old(QString::fromStdString(existing.string()));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old contents") > 0);
    old.close();

    // Replace answered Yes, and Stop confirmed while the writer waits on that
    // answer: it has made its temporary files and stops at its first record.
    messages.Answer(QMessageBox::Yes, [&] {
        QVERIFY(!Button(page, tarven::IDC_BTN_SAVE_STOP)->isHidden());
        QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE_STOP), Qt::LeftButton);
    });
    messages.Answer(QMessageBox::Yes);
    QCOMPARE(SaveTo(out), int(output::SaveStatus::Stopped));
    // The messages come in this order: the replace question, the stop question, and finally the
    // "Saving was stopped" message.
    QCOMPARE(messages.Texts().at(1), QString(tarven::kStopQuestion));
    QVERIFY(messages.Texts().back().startsWith("Saving was stopped"));
    // Stopping keeps the old file as it was and leaves no temporary file in the folder.
    QCOMPARE(Contents(existing), QByteArray("old contents"));
    QCOMPARE(Entries(out), QStringList({"long_recovered.dbf"}));
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);
    QVERIFY(!Button(page, tarven::IDC_BTN_SAVE)->isHidden());

    // Stopped part-way through the records, too.
    messages.Clear();
    messages.Answer(QMessageBox::Yes);  // replace
    Destination(page)->setText(QString::fromStdString(out.string()));
    QSignalSpy ended(page, &CTarvenDBFRepairDlg::saveEnded);
    QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE), Qt::LeftButton);
    QProgressBar* progress = Control<QProgressBar>(page, tarven::IDC_PROGRESS);
    // This polls while processing events until the bar has moved or the save has already ended,
    // for up to 60 s.
    QTRY_VERIFY_WITH_TIMEOUT(progress->value() > 0 || !ended.isEmpty(), 60000);
    // On a fast run the save may end before Stop can be pressed. In that case the stop step is
    // skipped, and only the folder check below applies.
    if (ended.isEmpty()) {
        messages.Answer(QMessageBox::Yes);  // stop
        QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE_STOP), Qt::LeftButton);
        QVERIFY(ended.wait(60000));
    }
    // However far it got, the folder holds one finished table and nothing else.
    QCOMPARE(Entries(out), QStringList({"long_recovered.dbf"}));
    // Only a stopped save must still hold the old contents; a save that finished has replaced
    // them.
    if (ended.front().front().toInt() == int(output::SaveStatus::Stopped))
        QCOMPARE(Contents(existing), QByteArray("old contents"));
}

void SavePageTest::saveHoldsStillWhileTheStopQuestionIsOpen() {
    MessageRecorder messages;
    // The table has 100,000 records, so the save is still running when the stop question opens.
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("long.dbf", ItemTable(100000).Build()));
    QVERIFY(page);
    const fs::path out = MakeOutputFolder(page);
    const fs::path existing = out / "long_recovered.dbf";
    QFile old(QString::fromStdString(existing.string()));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old contents") > 0);
    old.close();

    QSignalSpy ended(page, &CTarvenDBFRepairDlg::saveEnded);
    QProgressBar* progress = Control<QProgressBar>(page, tarven::IDC_PROGRESS);
    // Replace: Yes; Stop pressed as the writer starts, and answered slowly:
    // long enough for the whole save to end were it going on.
    bool heldStill = false;
    // A zero-delay timer presses Stop once the replace question has closed and events run again,
    // which is while the writer is working.
    const auto stopOnceReplaceIsAnswered = [page] {
        QTimer::singleShot(
            0, page, [page] { QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE_STOP), Qt::LeftButton); });
    };
    messages.Answer(QMessageBox::Yes, stopOnceReplaceIsAnswered);
    messages.Answer(QMessageBox::Yes, [&] {
        // The first wait lets any progress notices already on their way reach the bar. After that,
        // the bar value is taken as a baseline.
        QTest::qWait(200);  // progress already on its way lands
        const int shown = progress->value();
        QTest::qWait(1500);
        // Over the next 1.5 s the save must not end and the bar must not move. The save must stay
        // active, and the old file must still be in place.
        heldStill = ended.isEmpty() && progress->value() == shown && page->IsSaveActive() &&
                    Contents(existing) == QByteArray("old contents");
    });
    QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE), Qt::LeftButton);
    // wait returns true only for an emission that arrives during the wait. A save that ended
    // inside the hook's nested waits has already been recorded, and the second check accepts that.
    QVERIFY(ended.wait(60000) || !ended.isEmpty());
    QVERIFY(heldStill);
    QCOMPARE(ended.front().front().toInt(), int(output::SaveStatus::Stopped));
    // One question, then one message, nothing over the question.
    QCOMPARE(messages.Texts().size(), 3);
    QCOMPARE(messages.Texts().at(1), QString(tarven::kStopQuestion));
    QVERIFY(messages.Texts().back().startsWith("Saving was stopped"));
    QCOMPARE(Contents(existing), QByteArray("old contents"));
    QCOMPARE(Entries(out), QStringList({"long_recovered.dbf"}));

    // Answered No, the held save goes on and replaces the file.
    messages.Clear();
    ended.clear();
    messages.Answer(QMessageBox::Yes, stopOnceReplaceIsAnswered);
    // When No is answered after a 300 ms pause, the save carries on.
    messages.Answer(QMessageBox::No, [] { QTest::qWait(300); });
    QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE), Qt::LeftButton);
    QVERIFY(ended.wait(60000) || !ended.isEmpty());
    QCOMPARE(ended.front().front().toInt(), int(output::SaveStatus::Saved));
    // Counts over 999 are written with group separators. For example, this table's 100000 records
    // appear as "100,000".
    QVERIFY(messages.Texts().back().startsWith("100,000 records were saved to "));
    QVERIFY(Contents(existing).size() > 100);
}

void SavePageTest::saveAlreadyInPlaceClosesTheStopQuestion() {
    MessageRecorder messages;
    // A thousand records let the save finish quickly, while the polling below still finds the
    // moment the file is replaced.
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("orders.dbf", ItemTable(1000).Build()));
    QVERIFY(page);
    const fs::path out = MakeOutputFolder(page);
    const fs::path existing = out / "orders_recovered.dbf";
    QFile old(QString::fromStdString(existing.string()));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old contents") > 0);
    old.close();

    // Stop is pressed once the new file is in place, before the page has
    // heard that the save ended: it is past stopping.
    bool replacedBeforeStop = false;
    messages.Answer(QMessageBox::Yes, [&] {
        QTimer::singleShot(0, page, [&] {
            // The loop polls every 10 ms for at most 6000 rounds, which is 60 s, until the old
            // contents are gone. Because it sleeps on the GUI thread, the page cannot handle the
            // save's end notice before Stop is pressed.
            for (int i = 0; i < 6000 && !replacedBeforeStop; ++i) {
                replacedBeforeStop = Contents(existing) != QByteArray("old contents");
                if (!replacedBeforeStop)
                    QThread::msleep(10);
            }
            QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE_STOP), Qt::LeftButton);
        });
    });
    bool endedUnderTheQuestion = false;
    size_t shownOverTheQuestion = 0;
    messages.Answer(QMessageBox::Yes, [&] {
        QTest::qWait(300);
        // After 300 ms with the stop question open, the page must already treat the save as over.
        endedUnderTheQuestion = !page->IsSaveActive();
        // Two messages come before this point: the replace question and the stop question.
        // Anything more would have been shown over the question.
        shownOverTheQuestion = messages.Shown().size() - 2;
    });
    QSignalSpy ended(page, &CTarvenDBFRepairDlg::saveEnded);
    QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE), Qt::LeftButton);
    QVERIFY(ended.wait(60000) || !ended.isEmpty());
    QVERIFY(replacedBeforeStop);
    QVERIFY(endedUnderTheQuestion);
    QCOMPARE(shownOverTheQuestion, size_t(0));
    // The save ends once and reports Saved, even though Stop was confirmed.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.front().front().toInt(), int(output::SaveStatus::Saved));
    // The question, then one message that says what the folder holds.
    QCOMPARE(messages.Texts().size(), 3);
    QCOMPARE(messages.Texts().at(1), QString(tarven::kStopQuestion));
    // The last message starts with the note that the save ended before the stop, followed by
    // "1,000 records were saved to".
    QVERIFY2(messages.Texts().back().startsWith(QString(tarven::kSaveEndedBeforeStop) +
                                                "1,000 records were saved to "),
             qPrintable(messages.Texts().back()));
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);
    QVERIFY(!Button(page, tarven::IDC_BTN_SAVE)->isHidden());
    QVERIFY(Contents(existing).size() > 100);
}

void SavePageTest::destroyingThePageDuringASaveIsSafe() {
    MessageRecorder messages;
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("long.dbf", ItemTable(100000).Build()));
    QVERIFY(page);
    const fs::path out = MakeOutputFolder(page);
    QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE), Qt::LeftButton);
    // The save must be running when its page is torn down.
    QVERIFY(page->IsSaveActive());

    // As when the source page's Next destroys the old preview page.
    delete m_preview;
    m_preview = nullptr;
    QVERIFY(!m_page);
    // Processing events delivers any notices already queued for the destroyed page.
    QCoreApplication::processEvents();
    const QStringList left = Entries(out);
    // Whatever point the writer had reached, the folder is either empty or holds only the finished
    // table.
    QVERIFY2(left.isEmpty() || left == QStringList({"long_recovered.dbf"}), qPrintable(left.join(',')));
    QVERIFY(messages.Shown().empty());
}

void SavePageTest::accessSaveCountsRecordsInEachPass() {
    // The status line counts records, never steps, and names the pass.
    const struct {
        output::SaveProgress progress;
        const char* text;
    } cases[] = {
        {{1234, 400000, 1, 1}, "1,234 of 400,000 records saved...."},
        {{200000, 200000, 1, 2}, "200,000 of 200,000 records checked (pass 1 of 2)...."},
        {{5, 200000, 2, 2}, "5 of 200,000 records saved (pass 2 of 2)...."},
        {{3000000000, 3000000000, 2, 2}, "3,000,000,000 of 3,000,000,000 records saved (pass 2 of 2)...."},
    };
    for (const auto& c : cases)
        QCOMPARE(tarven::SaveProgressText(c.progress), QString(c.text));

    // And a real Access save: its bar covers both passes and never moves back.
    MessageRecorder messages;
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("long.dbf", ItemTable(100000).Build()));
    QVERIFY(page);
    const fs::path out = MakeOutputFolder(page);
    QTest::mouseClick(Radio(page, tarven::IDC_RADIO_SAVE_AS_MDB), Qt::LeftButton);
    QProgressBar* bar = Control<QProgressBar>(page, tarven::IDC_PROGRESS);
    QList<int> positions;
    QTimer watch;
    // The timer fires every millisecond and records the bar's value whenever the bar is shown,
    // across both passes of the Access save.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!bar->isHidden())
            positions.append(bar->value());
    });
    watch.start(1);
    QSignalSpy ended(page, &CTarvenDBFRepairDlg::saveEnded);
    QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE), Qt::LeftButton);
    QVERIFY(ended.wait(60000));
    watch.stop();
    QCOMPARE(ended.front().front().toInt(), int(output::SaveStatus::Saved));
    // Each sample must be at least the one before it, so the bar never moves back between passes.
    for (int i = 1; i < positions.size(); ++i)
        QVERIFY2(positions[i] >= positions[i - 1], qPrintable(QString::number(i)));
    // The samples are checked against the bar's maximum as it stands once the save has ended.
    for (int position : positions)
        QVERIFY(position <= bar->maximum());
}

void SavePageTest::backAndHome() {
    MessageRecorder messages;
    const std::string table = m_dir->Write("orders.dbf", ItemTable(3).Build());
    CTarvenDBFRepairDlg* page = OpenSavePage(table);
    QVERIFY(page);
    // Showing and then hiding the source makes it plainly hidden. The later check that it is
    // visible then shows that Home brought it back.
    m_source->show();
    m_source->hide();
    const int rows = m_preview->Records().rowCount();

    QTest::mouseClick(Button(page, tarven::IDC_BTN_BACK), Qt::LeftButton);
    QVERIFY(m_preview->isVisible());
    // Back shows the same preview without running it again, so the row count is unchanged.
    QCOMPARE(m_preview->Records().rowCount(), rows);
    // The page is destroyed later rather than at once, so this check polls until m_page goes null.
    QTRY_VERIFY(!m_page);

    QTest::mouseClick(Button(m_preview, tarven::IDC_BTN_NEXT), Qt::LeftButton);
    m_page = m_preview->RepairDlg();
    QVERIFY(m_page && m_page->isVisible());
    // The page built by the second Next starts empty and does not carry over an earlier
    // destination.
    QVERIFY(Destination(m_page)->text().isEmpty());
    QTest::mouseClick(Button(m_page, tarven::IDC_BTN_HOME), Qt::LeftButton);
    // Home hides both pages and brings back the source, but it does not destroy the save page.
    QVERIFY(m_page);  // hidden, not destroyed
    QVERIFY(!m_page->isVisible() && !m_preview->isVisible());
    QVERIFY(m_source->isVisible());
    QVERIFY(messages.Shown().empty());
}

void SavePageTest::enterAndEscapeDoNothing() {
    MessageRecorder messages;
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("orders.dbf", ItemTable(3).Build()));
    QVERIFY(page);
    QToolButton* save = Button(page, tarven::IDC_BTN_SAVE);
    // Return, keypad Enter and Escape are sent to the Save button, the destination field and the
    // page itself, in turn.
    for (QWidget* target : {static_cast<QWidget*>(save), static_cast<QWidget*>(Destination(page)),
                            static_cast<QWidget*>(page)}) {
        target->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(target, key);
    }
    // The page stays open, so Escape did not close it. No save started, so Enter did not trigger a
    // default button, and no message was raised.
    QVERIFY(page->isVisible());
    QVERIFY(!page->IsSaveActive());
    QVERIFY(messages.Shown().empty());
}

void SavePageTest::leaveDeletedOutReachesTheSavedTable_data() {
    QTest::addColumn<bool>("access");
    QTest::addColumn<bool>("leaveOut");
    QTest::addColumn<QStringList>("saved");
    // dBASE output keeps the deletion flag, so a kept record reads back as "two (deleted)". Access
    // output reads back as a plain row.
    QTest::newRow("dBASE, kept") << false << false << QStringList{"one", "two (deleted)", "three"};
    QTest::newRow("dBASE, left out") << false << true << QStringList{"one", "three"};
    QTest::newRow("Access, kept") << true << false << QStringList{"one", "two", "three"};
    QTest::newRow("Access, left out") << true << true << QStringList{"one", "three"};
}

void SavePageTest::leaveDeletedOutReachesTheSavedTable() {
    QFETCH(bool, access);
    QFETCH(bool, leaveOut);
    QFETCH(QStringList, saved);
    // Only the Access rows need mdbtools to read the saved database back, and they are skipped
    // when it is missing.
    if (access && !HaveMdbTools())
        QSKIP("mdbtools (mdb-tables, mdb-export) is not installed; scripts/bootstrap installs it");
    MessageRecorder messages;
    WriteTableWithDeletedRecord(*m_dir, "people");
    CTarvenDBFRepairDlg* page = OpenSavePage((m_dir->Path() / "people.dbf").string());
    QVERIFY(page);
    const fs::path out = MakeOutputFolder(page);
    if (access)
        QTest::mouseClick(Radio(page, tarven::IDC_RADIO_SAVE_AS_MDB), Qt::LeftButton);
    if (leaveOut)
        QTest::mouseClick(LeaveDeletedOut(page), Qt::LeftButton);
    QCOMPARE(LeaveDeletedOut(page)->isChecked(), leaveOut);
    // The request takes its setting from the box before Save is pressed.
    QCOMPARE(page->Request().leaveDeletedOut, leaveOut);

    // The box cannot change while the save runs, and keeps its state after it.
    QSignalSpy ended(page, &CTarvenDBFRepairDlg::saveEnded);
    QTest::mouseClick(Button(page, tarven::IDC_BTN_SAVE), Qt::LeftButton);
    // The box is disabled as soon as Save returns.
    QVERIFY(!LeaveDeletedOut(page)->isEnabled());
    QVERIFY(ended.wait(60000));
    QCOMPARE(ended.front().front().toInt(), int(output::SaveStatus::Saved));
    QVERIFY(LeaveDeletedOut(page)->isEnabled());
    QCOMPARE(LeaveDeletedOut(page)->isChecked(), leaveOut);
    QCOMPARE(messages.Shown().size(), size_t(1));
    // The count in the message equals the number of rows expected. For example, two records are
    // reported when "two" is left out.
    QVERIFY2(messages.Texts().front().startsWith(QString("%1 records were saved").arg(saved.size())),
             qPrintable(messages.Texts().front()));

    if (access)
        QCOMPARE(SavedMdbNames(out / "people_recovered.mdb"), saved);
    else
        QCOMPARE(SavedDbfRecords(out / "people_recovered.dbf"), saved);
}

void SavePageTest::noteShowsOnlyAfterAStoppedPreview() {
    MessageRecorder messages;
    // The table has 200,000 records, so the preview is still reading when Stop is pressed.
    const std::string table = m_dir->Write("long.dbf", ItemTable(200000).Build());
    theApp().m_strSourcePath = QString::fromStdString(table);
    theApp().m_strSchemaPath.clear();
    m_preview = new CTarvenDBFFilePreviewDlg(m_source.get());
    m_preview->Create();
    m_preview->show();
    QVERIFY(WaitForFirstRows(m_preview));
    // This Yes answers the preview's stop question. It is the only message this test expects.
    messages.Answer(QMessageBox::Yes);
    QTest::mouseClick(Button(m_preview, tarven::IDC_BTN_STOP), Qt::LeftButton);
    QVERIFY(WaitForRunEnd(m_preview));
    // Only a preview that stopped early makes the save page show its note.
    QVERIFY(m_preview->StoppedEarly());

    QTest::mouseClick(Button(m_preview, tarven::IDC_BTN_NEXT), Qt::LeftButton);
    m_page = m_preview->RepairDlg();
    QVERIFY(m_page && m_page->isVisible());
    QLabel* note = PreviewStoppedNote(m_page);
    QVERIFY(note->isVisible());
    QCOMPARE(note->text(), QString(tarven::kPreviewStoppedNote));
    QVERIFY(note->text().contains("reads the whole table again"));
    // A screen reader reads the note's full text as its accessible name.
    QCOMPARE(note->accessibleName(), note->text());
    QCOMPARE(note->accessibleDescription(), QString("Note on the stopped preview"));
    // It stays while the page is away and back, and while the save runs.
    QTest::mouseClick(Button(m_page, tarven::IDC_BTN_HOME), Qt::LeftButton);
    QVERIFY(!m_page->isVisible());
    // After Home, showing the page again must bring the note back with it.
    m_page->show();
    QVERIFY(note->isVisible());

    // Back, the preview again to its end, and forward: the note has gone.
    QTest::mouseClick(Button(m_page, tarven::IDC_BTN_BACK), Qt::LeftButton);
    // Back destroys the save page, and that happens later rather than at once, so this check
    // polls.
    QTRY_VERIFY(!m_page);
    QTest::mouseClick(Button(m_preview, tarven::IDC_BTN_BACK), Qt::LeftButton);
    QTRY_VERIFY(!m_preview->isVisible());
    // A new preview reads the same source path to its end. The old preview stays hidden under
    // m_source until cleanup.
    m_preview = new CTarvenDBFFilePreviewDlg(m_source.get());
    m_preview->Create();
    m_preview->show();
    QVERIFY(WaitForRunEnd(m_preview));
    QVERIFY(!m_preview->StoppedEarly());
    QTest::mouseClick(Button(m_preview, tarven::IDC_BTN_NEXT), Qt::LeftButton);
    m_page = m_preview->RepairDlg();
    QVERIFY(m_page && m_page->isVisible());
    // The new page comes from a preview that read the whole table, so it has no note.
    QVERIFY(PreviewStoppedNote(m_page)->isHidden());
    QCOMPARE(messages.Shown().size(), size_t(1));  // the Stop question only
}

void SavePageTest::endMessageListsTheWarnings() {
    // The messages are built from this fixed saved line, so the expected text can be written out
    // in full.
    const QString saved = "3 records were saved to /x/t_recovered.dbf.";
    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append(QString("Warning %1.").arg(i));
    const struct {
        const char* name;
        QStringList warnings;
        QString expected;
    } cases[] = {
        {"none", {}, saved},
        {"two",
         {"The memo file (.DBT) was not found beside the table; the memo fields are empty.", "Field 2."},
         saved + "\n\nWarnings:\nThe memo file (.DBT) was not found beside the table; the memo fields are "
                 "empty.\nField 2."},
        {"one past the limit", twelve.mid(0, 11),
         saved + "\n\nWarnings:\n" + twelve.mid(0, 10).join('\n') + "\nOne more warning is not shown here."},
        {"more past the limit", twelve,
         saved + "\n\nWarnings:\n" + twelve.mid(0, 10).join('\n') + "\n2 more warnings are not shown here."},
    };
    for (const auto& c : cases)
        QVERIFY2(tarven::SaveEndMessage(saved, c.warnings) == c.expected, c.name);
}

void SavePageTest::saveWithWarningsSaysWhatWasLost() {
    MessageRecorder messages;
    // The start of a fourth record, cut off: the file's end is lost.
    Bytes bytes = ItemTable(3).WithoutEndOfFile().Build();
    for (char c : std::string(" item"))
        bytes.push_back(uint8_t(c));
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("cut.dbf", bytes));
    QVERIFY(page);
    // A cut-off tail still gives Saved, with the three whole records counted.
    QCOMPARE(SaveTo(MakeOutputFolder()), int(output::SaveStatus::Saved));
    QCOMPARE(messages.Shown().size(), size_t(1));
    const QString said = messages.Texts().front();
    QVERIFY2(said.startsWith("3 records were saved to "), qPrintable(said));
    // The warning gives the five appended bytes as the size of the cut-off record 4.
    QVERIFY2(said.contains(
                 "\n\nWarnings:\nThe last 5 bytes after record 3 are the start of a record 4 that was cut "
                 "off; they are not shown."),
             qPrintable(said));
}

// A save stopped between setting the old copy aside and moving the new one in
// left it as "<name>.dbfrepair-replaced-<pid>-XXXXXX"; the next save names it.
void SavePageTest::earlierCopyLeftByAStoppedSaveIsNamed() {
    MessageRecorder messages;
    CTarvenDBFRepairDlg* page = OpenSavePage(m_dir->Write("orders.dbf", ItemTable(3).Build()));
    QVERIFY(page);
    const fs::path folder = MakeOutputFolder();
    // A process number no process has: the save that left it is gone.
    const std::string aside = (folder / "orders_recovered.dbf.dbfrepair-replaced-999999999-AbCdEf").string();
    // The aside file holds a real one-record table, copied under the leftover name.
    fs::copy_file(m_dir->Write("earlier.dbf", ItemTable(1).Build()), aside);
    QCOMPARE(SaveTo(folder), int(output::SaveStatus::Saved));
    QCOMPARE(messages.Shown().size(), size_t(1));
    const QString said = messages.Texts().front();
    // The save still succeeds, and its single message names the leftover file by its full path.
    QVERIFY2(
        said.contains("A save that was stopped left the earlier file as " + QString::fromStdString(aside)),
        qPrintable(said));
    // The leftover file is named in the message but not removed.
    QVERIFY(QFile::exists(QString::fromStdString(aside)));
}

// This builds the test runner's main for this class. The moc include that follows supplies the
// meta-object code that Q_OBJECT needs for a class declared in a .cpp file.
GUI_TEST_MAIN(SavePageTest)
#include "SavePageTest.moc"
