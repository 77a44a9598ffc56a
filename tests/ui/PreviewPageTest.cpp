// The preview page and its recovery run, on fixture tables.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRepairDlg.h"
#include "Dbf_File.h"
#include "GuiTestSupport.h"
#include "HeldFile.h"
#include "RecoveryRun.h"
#include "ReportWindow.h"

using namespace gui_test;
namespace fs = std::filesystem;
using tarven::CTarvenDBFFilePreviewDlg;
using tarven::theApp;

namespace {

// The paths go into the application object before the page is built, so the page created here
// works on this test's table and donor, and an empty schema string means no donor at all. The
// caller owns the page. The first test shows the run already counted as running once this returns.
std::unique_ptr<CTarvenDBFFilePreviewDlg> StartPreview(const std::string& source,
                                                       const std::string& schema = {}) {
    theApp().m_strSourcePath = QString::fromStdString(source);
    theApp().m_strSchemaPath = QString::fromStdString(schema);
    auto page = std::make_unique<CTarvenDBFFilePreviewDlg>(nullptr);
    page->Create();
    page->show();
    return page;
}

// The status line's whole sentence, as a screen reader hears it.
QString Status(const QWidget* page) {
    return Control<QLabel>(page, tarven::IDC_STATIC_STATUS)->accessibleName();
}
// The record-count label's text as drawn, for example "3", "30,000" or "3,000 (1,000 deleted)".
QString Figure(const QWidget* page) {
    return Control<QLabel>(page, tarven::IDC_STATIC_TOTAL)->text();
}
// True only when neither the figure nor its caption is hidden, so a number left showing beside a
// hidden caption still counts as not shown.
bool FigureShown(const QWidget* page) {
    return !Control<QLabel>(page, tarven::IDC_STATIC_TOTAL)->isHidden() &&
           !Control<QLabel>(page, tarven::IDC_STATIC_TOTAL_CAPTION)->isHidden();
}
QToolButton* Button(const QWidget* page, int id) {
    return Control<QToolButton>(page, id);
}
QTableView* Grid(const QWidget* page) {
    return Control<QTableView>(page, tarven::IDC_LIST_RECORDS);
}
// Reads the display value straight from the model, so it sees text as stored, padding included:
// "item2   " for an eight-wide field.
QString CellText(const QWidget* page, int row, int column) {
    QAbstractItemModel* model = Grid(page)->model();
    return model->data(model->index(row, column)).toString();
}
// Header texts in column order. A model with no columns gives an empty list, which the aborted
// cases compare against.
QStringList Titles(const QWidget* page) {
    QAbstractItemModel* model = Grid(page)->model();
    QStringList titles;
    for (int i = 0; i < model->columnCount(); ++i)
        titles.append(model->headerData(i, Qt::Horizontal).toString());
    return titles;
}

// The table file is free again: the engine let go of it.
bool TableReleased(const std::string& path) {
    // A fresh open of the same path has to succeed. While the run's engine still holds the table,
    // as in the self-donor case, it is expected not to.
    dbf::Dbf_File file;
    return file.Open(path);
}

QToolButton* ReportButton(const QWidget* page) {
    return Button(page, tarven::IDC_BTN_REPORT);
}
// Needs both: a report button that is enabled but hidden, or shown but disabled, counts as not
// usable.
bool Usable(const QWidget* control) {
    return !control->isHidden() && control->isEnabled();
}

// The item table with its end-of-file mark replaced by the first bytes of a
// further record that was cut off.
Bytes CutOffItemTable(int records) {
    // The last byte of the built table, its end-of-file mark, is dropped and the five characters "
    // item" are added. That is why the report expects "the last 5 bytes after record 4".
    Bytes bytes = ItemTable(records).Build();
    bytes.pop_back();
    for (char c : std::string(" item"))
        bytes.push_back(uint8_t(c));
    return bytes;
}

// Records of which every third (the first included) is flagged deleted.
Bytes TableWithDeletedRecords(int records) {
    // NAME is eight wide and QTY four; i % 1000 keeps the quantity to at most three digits. Rows
    // 0, 3, 6 and so on get the '*' flag, so 4 records have 2 deleted (rows 0 and 3) and 3000
    // records have 1000.
    TableBuilder builder;
    builder.Field("NAME", 'C', 8).Field("QTY", 'N', 4);
    for (int i = 0; i < records; ++i)
        builder.Record({"item" + std::to_string(i), std::to_string(i % 1000)}, i % 3 == 0 ? '*' : ' ');
    return builder.Build();
}

// Where a control's text or picture is drawn on its page: a label's text
// (labels are often wider than what they say), a button's whole face.
QRect Ink(const QWidget* control) {
    // Anything that is not a label is taken at its whole geometry.
    const auto* label = qobject_cast<const QLabel*>(control);
    if (!label)
        return control->geometry();
    // The label's alignment and word wrap go into the flags so the measured box matches how the
    // text is laid out. The box is in label coordinates, and translating by the label's position
    // moves it into page coordinates for comparison.
    const int flags = int(label->alignment()) | (label->wordWrap() ? int(Qt::TextWordWrap) : 0);
    return label->fontMetrics()
        .boundingRect(label->contentsRect(), flags, label->text())
        .translated(label->pos());
}

// The controls on show that overlap one another, as "name / name" pairs.
QStringList Overlaps(const QWidget* page) {
    std::vector<const QWidget*> shown;
    // Only direct children of the page are compared; controls nested inside another widget are
    // never checked against anything.
    for (const QWidget* control : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const auto* label = qobject_cast<const QLabel*>(control);
        // The header picture lies under the title-bar buttons by design.
        if (control->isHidden() || (label && label->text().isEmpty()))
            continue;
        shown.push_back(control);
    }
    QStringList overlaps;
    // Each unordered pair is tested once, since j starts after i: ten shown controls give 45
    // comparisons. Pairs are named by objectName so a failure message says which two collide.
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (Ink(shown[i]).intersects(Ink(shown[j])))
                overlaps << shown[i]->objectName() + " / " + shown[j]->objectName();
    return overlaps;
}

// Runs act on the modal window of type Window once it is up. A dialog may
// turn the event loop before its own starts, so this waits for it to be the
// modal one; after ten seconds it closes whatever is up, so a test fails
// instead of hanging.
template <typename Window>
void WhenModal(std::function<void(Window&)> act, int attempts = 1000) {
    // Each attempt is a 10 ms single shot. A miss schedules a fresh one with one attempt fewer, so
    // the default 1000 attempts come to about ten seconds. The lambda is mutable so act can be
    // moved on into the next timer. If nothing modal is up at the end, nothing is done.
    QTimer::singleShot(10, [act = std::move(act), attempts]() mutable {
        QWidget* modal = QApplication::activeModalWidget();
        // qobject_cast gives null both when nothing is modal and when a window of another type is
        // in front, so either case keeps the wait going.
        if (auto* window = qobject_cast<Window*>(modal))
            act(*window);
        else if (attempts > 0)
            WhenModal<Window>(std::move(act), attempts - 1);
        else if (modal)
            modal->close();
    });
}

// Opens the report from the page and runs look on its window while it is up,
// then closes it with its Close button.
bool WithReportWindow(QWidget* page, const std::function<void(tarven::CReportWindow&)>& look) {
    bool seen = false;
    // The watcher is armed before the click because the click does not come back while the modal
    // report window is up; the closure runs inside that window's loop. seen stays false if no
    // report window became modal in time, and callers check it.
    WhenModal<tarven::CReportWindow>([&](tarven::CReportWindow& window) {
        seen = true;
        look(window);
        Control<QToolButton>(&window, tarven::IDC_BTN_CLOSE)->click();
    });
    QTest::mouseClick(ReportButton(page), Qt::LeftButton);
    return seen;
}

}  // namespace

// Each private slot is a Qt Test case run between init and cleanup. A slot ending in _data
// supplies the rows for the slot of the same name without it.
class PreviewPageTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void soundTableShowsItsOwnLayoutAndIgnoresTheDonor();
    void damagedTableShowsTheDonorsColumns();
    void noSchemaMessageIsShownWhileTheRunWaits();
    void theDeepScanOfferedAfterTheNoticeRebuildsTheLayout();
    void unusableTablesEndAborted_data();
    void unusableTablesEndAborted();
    void generalFieldsShowOleAndMemoFieldsTheirText();
    void memoFileHeldElsewhereIsSaidBeforeTheRecordsCome();
    void everyFieldGetsAColumn();
    void figureAlwaysEqualsTheRowsInTheGrid();
    void stopAnsweredNoLetsTheRunFinish();
    void stopAnsweredYesEndsTheRunStopped();
    void runHoldsStillWhileTheStopQuestionIsOpen();
    void helpAboutAndMinimizeWorkWhileTheRunGoesOn();
    void closingRightAfterStopWaitsForTheRun();
    void closeAfterTheRunAsksAndQuitsOnlyOnYes();
    void nextNeedsRowsAndOpensAFreshSavePage();
    void enterAndEscapeDoNothing();
    void statusSaysCompletedOnlyWhenNothingWasLost_data();
    void statusSaysCompletedOnlyWhenNothingWasLost();
    void longPathsAreShortenedNeverTheOutcome_data();
    void longPathsAreShortenedNeverTheOutcome();
    void reportWindowShowsTheReportCopiesAndSavesIt();
    void deletedRecordsAreCountedBesideTheFigure();

private:
    // A fresh temporary folder for each test, made in init and dropped in cleanup. Every table,
    // donor and memo file is written under it.
    std::unique_ptr<TempDir> m_dir;
};

void PreviewPageTest::init() {
    m_dir = std::make_unique<TempDir>();
}

// The folder goes first, then the check that no recovery-run connection outlives the test, so a
// test that leaves the engine attached fails here even if its own checks passed.
void PreviewPageTest::cleanup() {
    m_dir.reset();
    QCOMPARE(tarven::CRecoveryRun::LiveConnections(), 0);
}

void PreviewPageTest::soundTableShowsItsOwnLayoutAndIgnoresTheDonor() {
    MessageRecorder messages;
    // The item table has the columns NAME and QTY, as the titles checked below show.
    const std::string table = m_dir->Write("sound.dbf", ItemTable(3).Build());
    TableBuilder donor;
    // The donor has a different single field; a sound table must keep its own layout and never
    // take this one.
    donor.Field("OTHER", 'C', 12).Record({"x"});
    const std::string donorPath = m_dir->Write("donor.dbf", donor.Build());

    auto page = StartPreview(table, donorPath);
    // Running: navigation off, Stop, progress and busy label on.
    QCOMPARE(theApp().m_bProcessRunning.load(), 1);
    QCOMPARE(Status(page.get()), QString::fromStdString(table) + " is selected for repairing....");
    // All four ways off the page, including the title-bar close, must be off while the run goes
    // on. QVERIFY2 prints the failing id.
    for (int id :
         {tarven::IDC_BTN_NEXT, tarven::IDC_BTN_BACK, tarven::IDC_BTN_CLOSE, tarven::IDC_BTN_TITLE_CLOSE})
        QVERIFY2(!Button(page.get(), id)->isEnabled(), qPrintable(QString::number(id)));
    QVERIFY(!Button(page.get(), tarven::IDC_BTN_STOP)->isHidden());
    QVERIFY(!Control<QProgressBar>(page.get(), tarven::IDC_PROGRESS)->isHidden());
    QVERIFY(!Control<QLabel>(page.get(), tarven::IDC_STATIC_BUSY)->isHidden());
    // No report yet: its button gives the busy label its place.
    QVERIFY(!Usable(ReportButton(page.get())));
    // Checked during the run, when the busy label sits where the report button would be.
    QVERIFY2(Overlaps(page.get()).isEmpty(), qPrintable(Overlaps(page.get()).join(", ")));

    QVERIFY(WaitForRunEnd(page.get()));
    QCOMPARE(Titles(page.get()), QStringList({"NAME", "QTY"}));
    QCOMPARE(Grid(page.get())->model()->rowCount(), 3);
    QCOMPARE(CellText(page.get(), 2, 0), QString("item2   "));  // never trimmed
    // Numeric fields keep their stored right alignment: the quantity 2 reads "   2" in a four-wide
    // field.
    QCOMPARE(CellText(page.get(), 2, 1), QString("   2"));
    QCOMPARE(Status(page.get()), QString::fromStdString(table) + " repairing process completed....");
    QCOMPARE(Figure(page.get()), QString("3"));
    QVERIFY(FigureShown(page.get()));
    // After the run: navigation back, Stop and progress gone, engine released.
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);
    for (int id :
         {tarven::IDC_BTN_NEXT, tarven::IDC_BTN_BACK, tarven::IDC_BTN_CLOSE, tarven::IDC_BTN_TITLE_CLOSE})
        QVERIFY(Button(page.get(), id)->isEnabled());
    QVERIFY(Button(page.get(), tarven::IDC_BTN_STOP)->isHidden());
    QVERIFY(Control<QProgressBar>(page.get(), tarven::IDC_PROGRESS)->isHidden());
    // The progress bar is both hidden and reset to zero at the end.
    QCOMPARE(Control<QProgressBar>(page.get(), tarven::IDC_PROGRESS)->value(), 0);
    QVERIFY(Control<QLabel>(page.get(), tarven::IDC_STATIC_BUSY)->isHidden());
    QVERIFY(Usable(ReportButton(page.get())));
    QVERIFY2(Overlaps(page.get()).isEmpty(), qPrintable(Overlaps(page.get()).join(", ")));
    QVERIFY(!page->StoppedEarly());
    QCOMPARE(tarven::CRecoveryRun::LiveConnections(), 0);
    // Checked only after the run has ended and the connection count is zero.
    QVERIFY(TableReleased(table));
    QVERIFY(messages.Shown().empty());
}

void PreviewPageTest::damagedTableShowsTheDonorsColumns() {
    MessageRecorder messages;
    // The damaged table's own layout cannot be used, so its four records are read through the
    // donor's layout. LABEL and COUNT have the widths 8 and 4, matching the item table's data.
    const std::string table = m_dir->Write("damaged.dbf", DamagedItemTable(4));
    TableBuilder donor;
    donor.Field("LABEL", 'C', 8).Field("COUNT", 'N', 4).Record({"d", "1"});
    const std::string donorPath = m_dir->Write("donor.dbf", donor.Build());

    auto page = StartPreview(table, donorPath);
    QVERIFY(WaitForRunEnd(page.get()));
    QCOMPARE(Titles(page.get()), QStringList({"LABEL", "COUNT"}));
    QCOMPARE(Grid(page.get())->model()->rowCount(), 4);
    QCOMPARE(CellText(page.get(), 3, 0), QString("item3   "));
    QCOMPARE(Status(page.get()), QString::fromStdString(table) + " repairing process completed....");
    QCOMPARE(Figure(page.get()), QString("4"));
    // The report records that a donor was used.
    QVERIFY(page->Report() && page->Report()->donor.has_value());
    QVERIFY(messages.Shown().empty());
    QVERIFY(TableReleased(table) && TableReleased(donorPath));
}

void PreviewPageTest::theDeepScanOfferedAfterTheNoticeRebuildsTheLayout() {
    MessageRecorder messages;
    // Two answers are queued in the order the boxes come: Ok for the no-schema notice, then Yes to
    // the deep-scan offer.
    messages.Answer(QMessageBox::Ok);
    messages.Answer(QMessageBox::Yes);
    // No header at all: only the records' own pattern is left.
    const std::string table = m_dir->Write("destroyed.dbf", testing_support::DestroyedItemTable(12));
    auto page = StartPreview(table);
    QVERIFY(WaitForRunEnd(page.get()));
    // The notice comes first and the offer second; both are answered before the rerun.
    QCOMPARE(messages.Texts(), QStringList({tarven::kNoSchemaMessage, tarven::kOfferDeepScanMessage}));
    QVERIFY(page->DeepScan());
    QCOMPARE(Grid(page.get())->model()->rowCount(), 12);
    // The aborted first run hid the figure; the rerun's rows are counted again.
    QVERIFY(FigureShown(page.get()));
    QCOMPARE(Figure(page.get()), QString("12"));
    // Columns rebuilt by the deep scan are marked as guessed in their titles.
    QVERIFY(Titles(page.get()).first().endsWith(" (guessed)"));
    QVERIFY(
        Status(page.get()).startsWith(QString::fromStdString(table) + " (layout inferred by the deep scan)"));
    QVERIFY(page->Report() && page->Report()->deepMethod == dbf::DeepMethod::Blind);
    QVERIFY(TableReleased(table));
}

void PreviewPageTest::noSchemaMessageIsShownWhileTheRunWaits() {
    MessageRecorder messages;
    const std::string table = m_dir->Write("damaged.dbf", DamagedItemTable(4));
    CTarvenDBFFilePreviewDlg* page = nullptr;
    bool runWaited = false;
    // The callback runs while the box is up, so it samples the page mid-run. It reads page, which
    // is filled in right after StartPreview returns, so the box must not come up before that. No
    // second answer is queued; the test expects the offer that follows to be declined.
    messages.Answer(QMessageBox::Ok, [&] {
        // The box is up: the run waits for it, still in its running state.
        runWaited = page->IsRunActive() && theApp().m_bProcessRunning.load() == 1 &&
                    Status(page).endsWith(" is selected for repairing....");
    });

    auto owned = StartPreview(table);
    page = owned.get();
    QVERIFY(WaitForRunEnd(page));
    // The notice, then the offer of the deep scan, declined.
    QCOMPARE(messages.Shown().size(), size_t(2));
    QCOMPARE(messages.Shown()[1].text, QString(tarven::kOfferDeepScanMessage));
    const ShownMessage& shown = messages.Shown().front();
    QCOMPARE(shown.text, QString(tarven::kNoSchemaMessage));
    // The box carries the application's caption, is an information box with only Ok, and is owned
    // by the page.
    QCOMPARE(shown.caption, QString("Tarvenholtix DBF Repair v2.0"));
    QCOMPARE(shown.icon, QMessageBox::Information);
    QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(shown.owner, page);
    QVERIFY(runWaited);

    QCOMPARE(Status(page), QString::fromStdString(table) + " repairing process aborted....");
    // An aborted run hides the figure and leaves an empty grid with no columns, yet Next stays
    // enabled.
    QVERIFY(!FigureShown(page));
    QCOMPARE(Grid(page)->model()->rowCount(), 0);
    QCOMPARE(Grid(page)->model()->columnCount(), 0);
    QVERIFY(Button(page, tarven::IDC_BTN_NEXT)->isEnabled());
    // The report tells why, where the losses are told.
    QVERIFY(Usable(ReportButton(page)));
    QString text;
    QVERIFY(WithReportWindow(page, [&](tarven::CReportWindow& window) { text = window.Text(); }));
    // A loss is listed as a bullet line under its heading, here the reason no donor could be used.
    QVERIFY2(text.contains(QString("Losses\n\u2022 ") + tarven::kNoDonorReason + "\n"), qPrintable(text));
    QVERIFY2(text.contains("Repairs\nNone.\n") && text.contains("Notes\nNone.\n"), qPrintable(text));
    // The report always ends with the page's status sentence.
    QVERIFY(text.endsWith("Status: " + Status(page) + "\n"));
    QVERIFY(TableReleased(table));
}

// The columns are the titles expected once the run is aborted; only the empty table has a readable
// header, so only it keeps its two titles.
void PreviewPageTest::unusableTablesEndAborted_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("columns");
    QTest::newRow("donor cannot be settled either") << "bad donor" << QStringList();
    QTest::newRow("donor is the table itself") << "self donor" << QStringList();
    QTest::newRow("path is a folder") << "folder" << QStringList();
    QTest::newRow("fields but no record") << "no records" << QStringList({"NAME", "QTY"});
}

void PreviewPageTest::unusableTablesEndAborted() {
    QFETCH(QString, kind);
    QFETCH(QStringList, columns);
    MessageRecorder messages;
    std::string table, donor;
    if (kind == "bad donor") {
        table = m_dir->Write("damaged.dbf", DamagedItemTable(4));
        // The donor is damaged as well, so neither file can supply a layout.
        donor = m_dir->Write("donor.dbf", DamagedItemTable(1));
    } else if (kind == "self donor") {
        table = m_dir->Write("damaged.dbf", DamagedItemTable(4));
        donor = table;  // already held open, exclusively, by the run's engine
    } else if (kind == "folder") {
        // The test's folder itself is passed as the table path.
        table = m_dir->Path().string();
    } else {
        // A valid header with fields but zero records.
        table = m_dir->Write("empty.dbf", ItemTable(0).Build());
    }

    auto page = StartPreview(table, donor);
    QVERIFY(WaitForRunEnd(page.get()));
    // Unlike the no-donor case, none of these four shows a message box; each ends silently
    // aborted.
    QVERIFY2(messages.Shown().empty(), qPrintable(messages.Texts().join('|')));
    QCOMPARE(Status(page.get()), QString::fromStdString(table) + " repairing process aborted....");
    QVERIFY(!FigureShown(page.get()));
    QCOMPARE(Titles(page.get()), columns);
    QCOMPARE(Grid(page.get())->model()->rowCount(), 0);
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);
    QVERIFY(Button(page.get(), tarven::IDC_BTN_STOP)->isHidden());
    QVERIFY(Button(page.get(), tarven::IDC_BTN_BACK)->isEnabled());
    // Aborted, whyever: the report is there and names a reason.
    QVERIFY(Usable(ReportButton(page.get())));
    // Whatever the cause, the report carries a non-empty failure text.
    QVERIFY(page->Report() && !page->Report()->failure.empty());
}

void PreviewPageTest::generalFieldsShowOleAndMemoFieldsTheirText() {
    testing_support::MemoBuilder memo;
    // Each call returns the memo's block number. The table stores it as text right-aligned in the
    // ten-wide memo field.
    const int first = memo.AddPlain("First memo,\r\nsecond line.");
    const int second = memo.AddPrefixed("A dBASE IV memo");
    TableBuilder builder;
    builder.Field("NAME", 'C', 6).Field("PICTURE", 'G', 10).Field("NOTES", 'M', 10);
    // The general field holds the text "        12", the second record leaves it empty and the
    // third fills it with "garbage".
    builder.Record({"one", "        12", testing_support::RightAligned(std::to_string(first), 10)});
    builder.Record({"two", "", testing_support::RightAligned(std::to_string(second), 10)});
    builder.Record({"three", "garbage", ""});
    const std::string table = m_dir->Write("notes.dbf", builder.Build());
    // The memo file takes the table's name with an upper-case .DBT extension and sits beside it.
    m_dir->Write("notes.DBT", memo.Build());

    auto page = StartPreview(table);
    QVERIFY(WaitForRunEnd(page.get()));
    QCOMPARE(Grid(page.get())->model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(CellText(page.get(), row, 1), QString("OLE"));
    // The memo text keeps its CR LF line break as stored.
    QCOMPARE(CellText(page.get(), 0, 2), QString("First memo,\r\nsecond line."));
    // The prefixed memo is shown without its prefix, only its text.
    QCOMPARE(CellText(page.get(), 1, 2), QString("A dBASE IV memo"));
    QCOMPARE(CellText(page.get(), 2, 2), QString());
    // "three" is padded to the six-wide NAME field.
    QCOMPARE(CellText(page.get(), 2, 0), QString("three "));
}

void PreviewPageTest::memoFileHeldElsewhereIsSaidBeforeTheRecordsCome() {
    testing_support::MemoBuilder memo;
    const int first = memo.AddPlain("First memo");
    TableBuilder builder;
    builder.Field("NAME", 'C', 6).Field("NOTES", 'M', 10);
    builder.Record({"one", testing_support::RightAligned(std::to_string(first), 10)});
    builder.Record({"two", ""});
    const std::string table = m_dir->Write("notes.dbf", builder.Build());
    const std::string memoPath = m_dir->Write("notes.DBT", memo.Build());
    testing_support::HeldFile holder(memoPath);  // another program's hold on the memo file
    QVERIFY(holder.Held());

    MessageRecorder messages;
    CTarvenDBFFilePreviewDlg* page = nullptr;
    int rowsWhileShown = -1;
    // The callback runs while the message is up and records how many rows the grid has then. Zero
    // means the warning came before any record reached the grid.
    messages.Answer(QMessageBox::Ok, [&] { rowsWhileShown = Grid(page)->model()->rowCount(); });
    auto owned = StartPreview(table);
    page = owned.get();
    QVERIFY(WaitForRunEnd(page));
    // The message joins the memo file's path, the reason it cannot be opened and the shared suffix
    // about empty memo cells.
    QCOMPARE(messages.Texts(),
             QStringList({QString::fromStdString(memoPath) +
                          ": cannot open: the file is in use by another program. The table's "
                          "memo text cannot be read while it is so." +
                          tarven::kMemoCellsEmptySuffix}));
    QCOMPARE(rowsWhileShown, 0);
    // Read to the end, but without the memo text: not plainly completed.
    QCOMPARE(Status(page), QString::fromStdString(table) + " repairing process completed with warnings....");
    QCOMPARE(Grid(page)->model()->rowCount(), 2);
    QCOMPARE(CellText(page, 0, 0), QString("one   "));
    // With the memo file held, the memo cell stays empty.
    QCOMPARE(CellText(page, 0, 1), QString());
}

void PreviewPageTest::everyFieldGetsAColumn() {
    TableBuilder builder;
    QStringList names;
    std::vector<std::string> values;
    // 255 two-wide character fields named F1 to F255. Each value is i % 100, so it always fits two
    // characters.
    for (int i = 0; i < 255; ++i) {
        names.append(QString("F%1").arg(i + 1));
        builder.Field(names.last().toStdString(), 'C', 2);
        values.push_back(std::to_string(i % 100));
    }
    builder.Record(values).Record(values);
    const std::string table = m_dir->Write("wide.dbf", builder.Build());

    auto page = StartPreview(table);
    QVERIFY(WaitForRunEnd(page.get()));
    QCOMPARE(Titles(page.get()), names);
    for (int column : {0, 127, 254})
        QCOMPARE(Grid(page.get())->horizontalHeader()->sectionSize(column), 200);
    // Column 254 holds 254 % 100, that is "54".
    QCOMPARE(CellText(page.get(), 1, 254), QString("54"));
}

void PreviewPageTest::figureAlwaysEqualsTheRowsInTheGrid() {
    const int records = 30000;
    const std::string table = m_dir->Write("long.dbf", ItemTable(records).Build());
    auto page = StartPreview(table);
    QAbstractItemModel* model = Grid(page.get())->model();
    auto* progress = Control<QProgressBar>(page.get(), tarven::IDC_PROGRESS);

    // Checked at every turn of the event loop, as a repaint would see it.
    int checks = 0, handOvers = 0, lastRows = 0;
    QStringList faults;
    QTimer watcher;
    // Checks stop once the run is no longer active, so end-of-run changes to the labels are not
    // judged here. A change in the row count between two checks counts as one hand-over of a
    // batch.
    connect(&watcher, &QTimer::timeout, [&] {
        if (!page->IsRunActive())
            return;
        ++checks;
        const int rows = model->rowCount();
        if (rows != lastRows)
            ++handOvers;
        lastRows = rows;
        // The figure has to match the rows already in the grid at every check. The second argument
        // is the deleted count, zero for this table.
        if (rows > 0 && Figure(page.get()) != tarven::RecordFigure(rows, 0))
            faults << QString("figure %1, rows %2").arg(Figure(page.get())).arg(rows);
        // Progress has to stand at the last row's index or already at the maximum: with 500 rows
        // shown, either 499 or 30000.
        if (rows > 0 && progress->value() != rows - 1 && progress->value() != records)
            faults << QString("progress %1, rows %2").arg(progress->value()).arg(rows);
    });
    // A zero interval fires on every turn of the event loop.
    watcher.start(0);
    QVERIFY(WaitForRunEnd(page.get()));
    watcher.stop();

    QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 5).join("; ")));
    QVERIFY(checks > 0);
    QVERIFY2(handOvers >= 1, qPrintable(QString::number(handOvers)));
    QCOMPARE(progress->maximum(), records);
    QCOMPARE(model->rowCount(), records);
    // The figure uses a thousands separator.
    QCOMPARE(Figure(page.get()), QString("30,000"));
    // The NAME field is eight wide, so "item29999" is cut to "item2999"; leftJustified with
    // truncation builds the same text.
    QCOMPARE(CellText(page.get(), records - 1, 0),
             QString("item%1").arg(records - 1).leftJustified(8, ' ', true));
    // The last row read is in full view.
    QCoreApplication::processEvents();
    QTableView* grid = Grid(page.get());
    QVERIFY(grid->viewport()->rect().contains(grid->visualRect(model->index(records - 1, 0))));
}

// A table long enough that the run cannot end while the test keeps the event
// loop still: the run stops after a few hand-overs until the page takes them.
static constexpr int kLongTable = 200000;

void PreviewPageTest::stopAnsweredNoLetsTheRunFinish() {
    MessageRecorder messages;
    const std::string table = m_dir->Write("long.dbf", ItemTable(kLongTable).Build());
    auto page = StartPreview(table);
    // The answer is queued before the click so the stop question gets No.
    messages.Answer(QMessageBox::No);
    Button(page.get(), tarven::IDC_BTN_STOP)->click();
    QCOMPARE(messages.Texts(), QStringList({"Are you sure to stop the running process?"}));
    QCOMPARE(messages.Shown().front().icon, QMessageBox::Information);
    QCOMPARE(messages.Shown().front().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(messages.Shown().front().owner, page.get());
    // After No the run is still marked as running.
    QCOMPARE(theApp().m_bProcessRunning.load(), 1);

    QVERIFY(WaitForRunEnd(page.get()));
    // Every record is read despite the question.
    QCOMPARE(Grid(page.get())->model()->rowCount(), kLongTable);
    // Stop after the run asks nothing.
    page->OnBnClickedStop();
    QCOMPARE(messages.Shown().size(), size_t(1));
}

void PreviewPageTest::stopAnsweredYesEndsTheRunStopped() {
    MessageRecorder messages;
    const std::string table = m_dir->Write("long.dbf", ItemTable(kLongTable).Build());
    auto page = StartPreview(table);
    // Waiting for the first rows makes the stop land mid-read, so some rows but not all are in the
    // grid.
    QVERIFY(WaitForFirstRows(page.get()));
    messages.Answer(QMessageBox::Yes);
    Button(page.get(), tarven::IDC_BTN_STOP)->click();
    // On Yes the running flag drops at once, although the page keeps its buttons off until the run
    // has really ended.
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);
    // Stopping: a second Stop asks nothing, the buttons stay off until the end.
    page->OnBnClickedStop();
    QCOMPARE(messages.Shown().size(), size_t(1));
    QVERIFY(!Button(page.get(), tarven::IDC_BTN_BACK)->isEnabled());

    QVERIFY(WaitForRunEnd(page.get()));
    const int rows = Grid(page.get())->model()->rowCount();
    // Stopped mid-read: strictly more than none and fewer than all.
    QVERIFY2(rows > 0 && rows < kLongTable, qPrintable(QString::number(rows)));
    QCOMPARE(Figure(page.get()), tarven::RecordFigure(rows, 0));
    QVERIFY(page->StoppedEarly());
    // The report covers the records read until the stop.
    QVERIFY(Usable(ReportButton(page.get())));
    QVERIFY(page->Report() && page->Report()->reading);
    // The report's count of records read equals the rows the grid shows.
    QCOMPARE(page->Report()->reading->recordsRead, int64_t(rows));
    QCOMPARE(Status(page.get()), tarven::StoppedStatus(QString::fromStdString(table), rows, kLongTable));
    QVERIFY2(Status(page.get()).contains(QStringLiteral(" repairing process stopped after ")),
             qPrintable(Status(page.get())));
    QVERIFY(FigureShown(page.get()));
    QVERIFY(Button(page.get(), tarven::IDC_BTN_NEXT)->isEnabled());
    QVERIFY(TableReleased(table));
}

void PreviewPageTest::runHoldsStillWhileTheStopQuestionIsOpen() {
    MessageRecorder messages;
    const std::string table = m_dir->Write("long.dbf", ItemTable(kLongTable).Build());
    auto page = StartPreview(table);
    QVERIFY(WaitForFirstRows(page.get()));
    // Answered slowly: long enough for the whole table to be read were the run going on.
    int rowsWhileAsked = -1;
    bool heldStill = false;
    // The answer waits 1.7 seconds in all, long enough for the whole table to be read were the run
    // going on.
    messages.Answer(QMessageBox::Yes, [&] {
        QTest::qWait(200);  // batches already on their way land
        rowsWhileAsked = Grid(page.get())->model()->rowCount();
        QTest::qWait(1500);
        // Held still means still active, with the row count unchanged over the 1.5 seconds after
        // the first sample.
        heldStill = page->IsRunActive() && Grid(page.get())->model()->rowCount() == rowsWhileAsked;
    });
    Button(page.get(), tarven::IDC_BTN_STOP)->click();
    QVERIFY(heldStill);
    // The first sample has to fall short of the whole table, or the stop came too late to show
    // anything.
    QVERIFY2(rowsWhileAsked < kLongTable, qPrintable(QString::number(rowsWhileAsked)));
    QVERIFY(WaitForRunEnd(page.get()));
    QVERIFY(page->StoppedEarly());
    QCOMPARE(Status(page.get()), tarven::StoppedStatus(QString::fromStdString(table),
                                                       Grid(page.get())->model()->rowCount(), kLongTable));

    // Answered No, the held run goes on to the end.
    auto again = StartPreview(table);
    QVERIFY(WaitForFirstRows(again.get()));
    // No comes after a 300 ms wait; the held run has to go on to the end.
    messages.Answer(QMessageBox::No, [] { QTest::qWait(300); });
    Button(again.get(), tarven::IDC_BTN_STOP)->click();
    QVERIFY(WaitForRunEnd(again.get()));
    QVERIFY(!again->StoppedEarly());
    QCOMPARE(Grid(again.get())->model()->rowCount(), kLongTable);
}

void PreviewPageTest::helpAboutAndMinimizeWorkWhileTheRunGoesOn() {
    const std::string table = m_dir->Write("long.dbf", ItemTable(kLongTable).Build());
    auto page = StartPreview(table);
    // Help is usable while the run goes on, unlike the navigation buttons.
    QVERIFY(Button(page.get(), tarven::IDC_BTN_HELP)->isEnabled());
    QTest::mouseClick(Button(page.get(), tarven::IDC_BTN_MINIMIZE), Qt::LeftButton);
    QVERIFY(page->isMinimized());
    QVERIFY(page->IsRunActive());

    // The About box stays open until the run behind it has ended.
    bool endedBehindTheBox = false;
    // A zero-delay timer fires inside the About box's own loop. It waits up to sixty seconds for
    // the run to end behind the box, then presses the box's OK button.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        endedBehindTheBox = QTest::qWaitFor([&] { return !page->IsRunActive(); }, 60000);
        if (about)
            QTest::mouseClick(Control<QToolButton>(about, tarven::IDOK), Qt::LeftButton);
    });
    theApp().ShowAboutBox();
    QVERIFY(endedBehindTheBox);
    // The run went on to the end while the page was minimized and the About box was up.
    QCOMPARE(Grid(page.get())->model()->rowCount(), kLongTable);
}

void PreviewPageTest::closingRightAfterStopWaitsForTheRun() {
    MessageRecorder messages;
    UrlRecorder urls;
    // Counted from the value at the start, since earlier tests may have asked to quit already.
    const int quits = theApp().QuitRequests();
    const std::string table = m_dir->Write("long.dbf", ItemTable(kLongTable).Build());
    auto page = StartPreview(table);

    // While it runs, the window manager's close gets the busy message only.
    page->close();
    QCOMPARE(messages.Texts(), QStringList({"Please wait for the running process."}));
    QCOMPARE(messages.Shown().back().icon, QMessageBox::Information);

    // Yes answers the stop question that the Stop click brings up.
    messages.Answer(QMessageBox::Yes);  // Stop
    Button(page.get(), tarven::IDC_BTN_STOP)->click();
    // Right after Stop the run still holds the engine: still busy.
    page->close();
    // Even once the stop is accepted, closing is refused with the busy message while the run still
    // holds the engine.
    QCOMPARE(messages.Texts().last(), QString("Please wait for the running process."));
    // A refused close leaves the page on screen.
    QVERIFY(page->isVisible());

    QVERIFY(WaitForRunEnd(page.get()));
    // Yes answers the close question that is now asked instead of the busy message.
    messages.Answer(QMessageBox::Yes);  // the close question
    page->close();
    QCOMPARE(messages.Texts().last(), QString("Do you want to close the application?"));
    // Exactly one quit request results, and the engine and table are let go.
    QCOMPARE(theApp().QuitRequests(), quits + 1);
    QCOMPARE(tarven::CRecoveryRun::LiveConnections(), 0);
    QVERIFY(TableReleased(table));
    page.reset();
}

void PreviewPageTest::closeAfterTheRunAsksAndQuitsOnlyOnYes() {
    MessageRecorder messages;
    UrlRecorder urls;
    const int quits = theApp().QuitRequests();
    const std::string table = m_dir->Write("sound.dbf", ItemTable(2).Build());
    auto page = StartPreview(table);
    QVERIFY(WaitForRunEnd(page.get()));

    // Both the close button and the title-bar close ask the same question; each is answered No.
    for (int id : {tarven::IDC_BTN_CLOSE, tarven::IDC_BTN_TITLE_CLOSE}) {
        messages.Answer(QMessageBox::No);
        QTest::mouseClick(Button(page.get(), id), Qt::LeftButton);
    }
    QCOMPARE(messages.Texts(), QStringList(2, "Do you want to close the application?"));
    QCOMPARE(messages.Shown().back().icon, QMessageBox::Question);
    QCOMPARE(messages.Shown().back().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(theApp().QuitRequests(), quits);
    // On No nothing is opened and no quit is requested.
    QVERIFY(urls.Opened().isEmpty());
    QVERIFY(page->isVisible());
    QCOMPARE(Grid(page.get())->model()->rowCount(), 2);

    messages.Answer(QMessageBox::Yes);
    QTest::mouseClick(Button(page.get(), tarven::IDC_BTN_CLOSE), Qt::LeftButton);
    QCOMPARE(theApp().QuitRequests(), quits + 1);
    // A page only where the build names one.
    const QString webPage = tarven::ProductWebPage();
    // On Yes either nothing is opened or exactly the product's web page, depending on whether the
    // build names one.
    QCOMPARE(urls.Opened(), webPage.isEmpty() ? QList<QUrl>() : QList<QUrl>({QUrl(webPage)}));
}

void PreviewPageTest::nextNeedsRowsAndOpensAFreshSavePage() {
    MessageRecorder messages;
    const std::string empty = m_dir->Write("empty.dbf", ItemTable(0).Build());
    auto refused = StartPreview(empty);
    QVERIFY(WaitForRunEnd(refused.get()));
    // Next on a run that yielded no rows shows the empty-list message and opens no save page.
    QTest::mouseClick(Button(refused.get(), tarven::IDC_BTN_NEXT), Qt::LeftButton);
    QCOMPARE(messages.Texts(), QStringList({tarven::kEmptyListMessage}));
    QVERIFY(!refused->RepairDlg());
    QVERIFY(refused->isVisible());
    refused.reset();

    const std::string table = m_dir->Write("sound.dbf", ItemTable(2).Build());
    auto page = StartPreview(table);
    QVERIFY(WaitForRunEnd(page.get()));
    QTest::mouseClick(Button(page.get(), tarven::IDC_BTN_NEXT), Qt::LeftButton);
    // The QPointer turns null once the first save page is deleted, which the end of the test
    // relies on.
    QPointer<tarven::CTarvenDBFRepairDlg> first = page->RepairDlg();
    QVERIFY(first && first->isVisible());
    QVERIFY(!page->isVisible());
    // The save page takes the preview page's place on screen, and the preview page is hidden.
    QCOMPARE(first->pos(), page->pos());
    // The save page works on the same records object as the preview, not on a copy; the addresses
    // are compared.
    QCOMPARE(&first->PreviewDlg()->Records(), &page->Records());

    // Back on the save page shows this page with its rows; Next makes a new save page.
    QTest::mouseClick(Button(first, tarven::IDC_BTN_BACK), Qt::LeftButton);
    QVERIFY(page->isVisible());
    QCOMPARE(Grid(page.get())->model()->rowCount(), 2);
    QTest::mouseClick(Button(page.get(), tarven::IDC_BTN_NEXT), Qt::LeftButton);
    QVERIFY(page->RepairDlg() && page->RepairDlg()->isVisible());
    // Polled, so the old save page may be deleted on a later turn of the loop. A second Next must
    // replace it, not reuse it.
    QTRY_VERIFY(!first);
    // The empty-list message is the only box shown in the whole test.
    QCOMPARE(messages.Shown().size(), size_t(1));
}

void PreviewPageTest::enterAndEscapeDoNothing() {
    MessageRecorder messages;
    const std::string table = m_dir->Write("sound.dbf", ItemTable(2).Build());
    auto page = StartPreview(table);
    QVERIFY(WaitForRunEnd(page.get()));
    QToolButton* next = Button(page.get(), tarven::IDC_BTN_NEXT);
    // Return, keypad Enter and Escape are sent to the Next button, the grid and the page itself in
    // turn.
    for (QWidget* target : {static_cast<QWidget*>(next), static_cast<QWidget*>(Grid(page.get())),
                            static_cast<QWidget*>(page.get())}) {
        target->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(target, key);
    }
    QVERIFY(page->isVisible());
    QVERIFY(!page->RepairDlg());
    QVERIFY(messages.Shown().empty());
    // Space still presses the focused button.
    next->setFocus();
    // Space on the focused Next button still opens the save page.
    QTest::keyClick(next, Qt::Key_Space);
    QVERIFY(page->RepairDlg());
}

void PreviewPageTest::longPathsAreShortenedNeverTheOutcome_data() {
    QTest::addColumn<int>("pathLength");
    QTest::addColumn<bool>("stopped");
    // Length 0 asks for no extra folders. A negative length asks for that length with spaces in
    // the folder names.
    QTest::newRow("short, completed with warnings") << 0 << false;
    QTest::newRow("70 characters, completed with warnings") << 70 << false;
    QTest::newRow("170 characters, completed with warnings") << 170 << false;
    QTest::newRow("170 characters with spaces, completed with warnings") << -170 << false;
    QTest::newRow("250 characters, stopped") << 250 << true;
}

void PreviewPageTest::longPathsAreShortenedNeverTheOutcome() {
    QFETCH(int, pathLength);
    QFETCH(bool, stopped);
    MessageRecorder messages;
    // Folders below the test's own until the table's path is as long as asked.
    fs::path folder = m_dir->Path();
    // The long table lets the stop land mid-read; the cut-off table ends completed with warnings.
    const std::string name = stopped ? "long.dbf" : "cut.dbf";
    const bool spaces = pathLength < 0;
    pathLength = std::abs(pathLength);
    // Each pass adds one folder of 'd's, and missing allows one character for its separator, so
    // the path lands exactly on the target. For example a 30-character path and a target of 70
    // give a 39-character folder and a 70-character path. Folders are capped at 60 characters, so
    // long targets take several passes. The floor of 1 makes each pass add something.
    while (int((folder / name).string().size()) < pathLength) {
        const int missing = pathLength - int((folder / name).string().size()) - 1;
        std::string part(size_t(std::clamp(missing, 1, 60)), 'd');
        // A space at index 5 and every ninth index after it, never as the folder name's last
        // character.
        if (spaces)
            for (size_t i = 5; i + 1 < part.size(); i += 9)
                part[i] = ' ';
        folder /= part;
    }
    fs::create_directories(folder);
    const fs::path table = folder / name;
    {
        const Bytes bytes = stopped ? ItemTable(kLongTable).Build() : CutOffItemTable(4);
        std::ofstream(table, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const QString path = QString::fromStdString(table.string());
    auto page = StartPreview(table.string());
    if (stopped) {
        QVERIFY(WaitForFirstRows(page.get()));
        messages.Answer(QMessageBox::Yes);
        Button(page.get(), tarven::IDC_BTN_STOP)->click();
    }
    QVERIFY(WaitForRunEnd(page.get()));

    const int rows = Grid(page.get())->model()->rowCount();
    // StoppedStatus is given an empty path, so path plus outcome is the whole sentence the checks
    // below expect.
    const QString outcome = stopped ? tarven::StoppedStatus(QString(), rows, kLongTable)
                                    : QString(tarven::kCompletedWithWarningsSuffix);
    const QLabel* status = Control<QLabel>(page.get(), tarven::IDC_STATIC_STATUS);
    // The whole sentence for a screen reader and a pointer.
    QCOMPARE(status->accessibleName(), path + outcome);
    QVERIFY(status->toolTip().startsWith(path + outcome));
    // On screen: the outcome whole and within the label, the path shortened
    // in its middle when need be (its start and its file name kept).
    const QString shown = status->text();
    // Only the outcome's text itself is required at the end; its outer spaces need not be drawn.
    QVERIFY2(shown.endsWith(outcome.trimmed()), qPrintable(shown));
    // The shown text is measured at the label's width with unlimited height, then has to fit the
    // label both ways.
    const QRect used = status->fontMetrics().boundingRect(QRect(0, 0, status->width(), INT_MAX),
                                                          Qt::AlignLeft | Qt::TextWordWrap, shown);
    QVERIFY2(used.width() <= status->width() && used.height() <= status->height(),
             qPrintable(QStringLiteral("%1x%2 in %3x%4: %5")
                            .arg(used.width())
                            .arg(used.height())
                            .arg(status->width())
                            .arg(status->height())
                            .arg(shown)));
    // Paths under 70 characters appear whole. Longer ones either appear whole or contain an
    // ellipsis (U+2026) and keep at least their first eight characters.
    if (pathLength < 70) {
        QCOMPARE(shown, path + outcome);
    } else if (!shown.startsWith(path)) {
        QVERIFY2(shown.contains(QChar(0x2026)), qPrintable(shown));
        QVERIFY2(shown.startsWith(path.left(8)), qPrintable(shown));
    }
}

void PreviewPageTest::statusSaysCompletedOnlyWhenNothingWasLost_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("sound") << "sound" << tarven::kCompletedSuffix;
    // Deleted records are read like the others: nothing is lost.
    QTest::newRow("deleted records") << "deleted" << tarven::kCompletedSuffix;
    QTest::newRow("last record cut off") << "cut" << tarven::kCompletedWithWarningsSuffix;
    // A memo field with no memo file beside the table counts as a loss.
    QTest::newRow("memo file missing") << "no memo" << tarven::kCompletedWithWarningsSuffix;
}

void PreviewPageTest::statusSaysCompletedOnlyWhenNothingWasLost() {
    QFETCH(QString, kind);
    QFETCH(QString, suffix);
    MessageRecorder messages;
    std::string table;
    if (kind == "sound") {
        table = m_dir->Write("sound.dbf", ItemTable(4).Build());
    } else if (kind == "deleted") {
        table = m_dir->Write("deleted.dbf", TableWithDeletedRecords(4));
    } else if (kind == "cut") {
        table = m_dir->Write("cut.dbf", CutOffItemTable(4));
    } else {
        TableBuilder builder;
        builder.Field("NAME", 'C', 6).Field("NOTES", 'M', 10);
        builder.Record({"one", testing_support::RightAligned("1", 10)}).Record({"two", ""});
        table = m_dir->Write("notes.dbf", builder.Build());  // and no notes.DBT beside it
    }
    auto page = StartPreview(table);
    QVERIFY(WaitForRunEnd(page.get()));
    QCOMPARE(Status(page.get()), QString::fromStdString(table) + suffix);
    QVERIFY(!page->StoppedEarly());
    QVERIFY(page->Report());
    // The report has warnings exactly when the status does not end in the plain completed suffix.
    QCOMPARE(page->Report()->Warnings().empty(), suffix == tarven::kCompletedSuffix);
    QVERIFY(messages.Shown().empty());
}

void PreviewPageTest::reportWindowShowsTheReportCopiesAndSavesIt() {
    MessageRecorder messages;
    const std::string table = m_dir->Write("cut.dbf", CutOffItemTable(4));
    const QString path = QString::fromStdString(table);
    auto page = StartPreview(table);
    QVERIFY(WaitForRunEnd(page.get()));
    const QString status = path + " repairing process completed with warnings....";
    QCOMPARE(Status(page.get()), status);

    // The file name has a space in it.
    const QString saved = QString::fromStdString((m_dir->Path() / "kept report.txt").string());
    // A folder that is a file: nothing can be written there, not even by root.
    const QString refused = path + "/report.txt";
    QString text, shown, suggested, copied, title, refusedMessage;
    QStringList names;
    bool keysIgnored = false;
    // The file-dialog watcher is armed before the Save click, since the click does not come back
    // while the dialog is up. The watcher records the suggested file, selects the target and
    // accepts.
    const auto saveThrough = [&](tarven::CReportWindow& window, const QString& target) {
        WhenModal<QFileDialog>([&](QFileDialog& dialog) {
            suggested = dialog.selectedFiles().value(0);
            dialog.selectFile(target);
            static_cast<QDialog&>(dialog).accept();  // as its Save button does
        });
        Control<QToolButton>(&window, tarven::IDC_BTN_SAVE_REPORT)->click();
    };
    QVERIFY(WithReportWindow(page.get(), [&](tarven::CReportWindow& window) {
        title = window.windowTitle();
        text = window.Text();
        shown = Control<QTextEdit>(&window, tarven::IDC_EDIT_REPORT)->toPlainText();
        for (int id : {tarven::IDC_EDIT_REPORT, tarven::IDC_BTN_COPY_REPORT, tarven::IDC_BTN_SAVE_REPORT,
                       tarven::IDC_BTN_CLOSE})
            names << QAccessible::queryAccessibleInterface(Control<QWidget>(&window, id))
                         ->text(QAccessible::Name);
        // None of these keys may close the report window.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(&window, key);
        keysIgnored = window.isVisible();
        // Cleared first, so the text read back can only come from the Copy click.
        QApplication::clipboard()->clear();
        Control<QToolButton>(&window, tarven::IDC_BTN_COPY_REPORT)->click();
        copied = QApplication::clipboard()->text();
        saveThrough(window, saved);
        // Called directly: the file dialog's own handling of a folder that is a file varies.
        refusedMessage = window.SaveTo(refused);
    }));

    QCOMPARE(title, QString("Repair report"));
    // The four controls' accessible names, in the order of the ids above.
    QCOMPARE(names, QStringList({"Report", "Copy", "Save as text...", "Close"}));
    QVERIFY(keysIgnored);
    // The path, the three sections in order, then the status line.
    const QString expected =
        "Table: " + path +
        "\n\nRepairs\nNone.\n\nLosses\n\u2022 The last 5 bytes after record 4 are the start of a "
        "record 5 that was cut off; they are not shown.\n\nNotes\n";
    QVERIFY2(text.startsWith(expected), qPrintable(text));
    QVERIFY2(text.contains("\n\u2022 The table is of the dBASE III kind"), qPrintable(text));
    QVERIFY(text.endsWith("\n\nStatus: " + status + "\n"));
    // The text box lacks only the report's final newline.
    QCOMPARE(shown + "\n", text);  // the window shows what Copy copies
    QCOMPARE(copied, text);

    // The suggested name is the table's stem with "_report.txt", in the table's folder.
    QCOMPARE(suggested, QString::fromStdString((m_dir->Path() / "cut_report.txt").string()));
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The saved file is the report's text in UTF-8.
    QCOMPARE(QString::fromUtf8(file.readAll()), text);
    // No message box is shown, even for the refused save; SaveTo hands back its message as text.
    QVERIFY(messages.Texts().isEmpty());
    QVERIFY2(refusedMessage.startsWith("The report could not be saved to " + refused + ": "),
             qPrintable(refusedMessage));
}

void PreviewPageTest::deletedRecordsAreCountedBesideTheFigure() {
    const int records = 3000;
    const std::string table = m_dir->Write("deleted.dbf", TableWithDeletedRecords(records));
    auto page = StartPreview(table);
    QVERIFY(WaitForRunEnd(page.get()));
    // Rows 0, 3, 6 and on to 2997 make 1000 deleted records of 3000.
    QCOMPARE(Figure(page.get()), QString("3,000 (1,000 deleted)"));
    QVERIFY(FigureShown(page.get()));
    QCOMPARE(page->Report()->reading->deletedRecords, int64_t(1000));

    QAbstractItemModel* model = Grid(page.get())->model();
    // Rows 0 and 3 are deleted, while rows 1, 2 and 2999 (2999 % 3 is 2) are not.
    for (int row : {0, 1, 2, 3, records - 1}) {
        const QModelIndex cell = model->index(row, 1);
        // A deleted record's cell is struck out and has a foreground colour set; other records
        // have neither.
        QCOMPARE(model->data(cell, Qt::FontRole).value<QFont>().strikeOut(), row % 3 == 0);
        QCOMPARE(model->data(cell, Qt::ForegroundRole).isValid(), row % 3 == 0);
    }
    QCOMPARE(CellText(page.get(), 0, 0), QString("item0   "));  // shown as stored

    // The longer figure fits its label and pushes nothing over anything.
    auto* figure = Control<QLabel>(page.get(), tarven::IDC_STATIC_TOTAL);
    // The longer figure text has to fit the label's content width and lie inside the page.
    QVERIFY(figure->fontMetrics().horizontalAdvance(figure->text()) <= figure->contentsRect().width());
    QVERIFY(page->rect().contains(figure->geometry()));
    QVERIFY2(Overlaps(page.get()).isEmpty(), qPrintable(Overlaps(page.get()).join(", ")));
}

GUI_TEST_MAIN(PreviewPageTest)
#include "PreviewPageTest.moc"
