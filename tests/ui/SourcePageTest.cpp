// The source page: its checks on Next, the schema check box, the page chain
// it starts, and the open-file dialog it uses.
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRecoveryDlgProjDlg.h"
#include "CTarvenDBFRepairDlg.h"
#include "GuiTestSupport.h"
#include "TableFileDialog.h"

using namespace gui_test;
namespace fs = std::filesystem;
using tarven::CTarvenDBFRecoveryDlgProjDlg;
using tarven::theApp;

namespace {

// Test helper that owns one source page. The constructor creates and shows the page, so every test
// starts from a visible page whose controls can be looked up by id. The page is destroyed when the
// helper goes out of scope.
struct SourcePage {
    std::unique_ptr<CTarvenDBFRecoveryDlgProjDlg> page = std::make_unique<CTarvenDBFRecoveryDlgProjDlg>();
    SourcePage() {
        page->Create();
        page->show();
    }
    QLineEdit* SourceEdit() const { return Control<QLineEdit>(page.get(), tarven::IDC_EDIT_SOURCE_PATH); }
    QLineEdit* SchemaEdit() const { return Control<QLineEdit>(page.get(), tarven::IDC_EDIT_SCHEMA_PATH); }
    QCheckBox* LoadSchema() const { return Control<QCheckBox>(page.get(), tarven::IDC_CHK_LOAD_SCHEMA); }
    QToolButton* Button(int id) const { return Control<QToolButton>(page.get(), id); }
    // A real mouse click, so Next goes through the button's own click handling as a user's click
    // would.
    void Next() const { QTest::mouseClick(Button(tarven::IDC_BTN_NEXT), Qt::LeftButton); }
};

}  // namespace

// QtTest runs every private slot as a test function and calls init before and cleanup after each
// one. For a data-driven test, it does this for each data row.
class SourcePageTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startsWithTheSchemaFieldsOff();
    void checkBoxSwitchesTheSchemaFieldsAndKeepsTheirText();
    void schemaHintChangesNothing();
    void nextChecksThePaths_data();
    void nextChecksThePaths();
    void nextOpensThePreviewOverThePage();
    void backShowsThePageAsItWasAndNextRunsAgain();
    void nextReplacesAPreviewLeftHiddenByHome();
    void enterAndEscapeDoNothing();
    void closeNeverShowsABusyMessage();
    void fileDialogOffersTablesInAnyLetterCase();

private:
    // A fresh temporary folder per test function (or per data row), made in init and removed in
    // cleanup.
    std::unique_ptr<TempDir> m_dir;
    // Path of ORDERS.DBF, a table of three records. Later tests expect three preview rows from it.
    std::string m_table;
    // Path of donor.dbf, a table with no records, used as the schema donor.
    std::string m_donor;
};

void SourcePageTest::init() {
    m_dir = std::make_unique<TempDir>();
    m_table = m_dir->Write("ORDERS.DBF", ItemTable(3).Build());
    m_donor = m_dir->Write("donor.dbf", ItemTable(0).Build());
    // Known text in the application's paths lets the rejection cases check that a refused Next
    // wrote neither path.
    theApp().m_strSourcePath = "unchanged source";
    theApp().m_strSchemaPath = "unchanged schema";
}

void SourcePageTest::cleanup() {
    m_dir.reset();
    // Runs deleteLater requests that are still queued, so windows from one test are gone before
    // the next test starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void SourcePageTest::startsWithTheSchemaFieldsOff() {
    SourcePage source;
    QVERIFY(!source.LoadSchema()->isChecked());
    QVERIFY(!source.SchemaEdit()->isEnabled());
    QVERIFY(!source.Button(tarven::IDC_BTN_BROWSE_SCHEMA)->isEnabled());
    QVERIFY(source.Button(tarven::IDC_BTN_BROWSE_SOURCE)->isEnabled());
    QCOMPARE(source.page->windowTitle(), QString("Tarvenholtix DBF Repair v2.0"));
    QCOMPARE(source.page->size(), QSize(645, 431));
    QCOMPARE(source.page->focusWidget(), source.SourceEdit());
    // A freshly created page leaves the shared busy flag at 0. closeNeverShowsABusyMessage
    // restores it to 0 for this reason.
    QCOMPARE(theApp().m_bProcessRunning.load(), 0);
}

// Ticking enables the schema edit and its browse button. Unticking disables both again but keeps
// what was typed, so ticking once more brings the old path back.
void SourcePageTest::checkBoxSwitchesTheSchemaFieldsAndKeepsTheirText() {
    SourcePage source;
    QTest::mouseClick(source.LoadSchema(), Qt::LeftButton);
    QVERIFY(source.SchemaEdit()->isEnabled());
    QVERIFY(source.Button(tarven::IDC_BTN_BROWSE_SCHEMA)->isEnabled());
    source.SchemaEdit()->setText("kept.dbf");
    QTest::mouseClick(source.LoadSchema(), Qt::LeftButton);
    QVERIFY(!source.SchemaEdit()->isEnabled());
    QVERIFY(!source.Button(tarven::IDC_BTN_BROWSE_SCHEMA)->isEnabled());
    QCOMPARE(source.SchemaEdit()->text(), QString("kept.dbf"));
}

// The hint button only carries a tooltip. Clicking it must not tick the box, hide the page or show
// any message box.
void SourcePageTest::schemaHintChangesNothing() {
    MessageRecorder messages;
    SourcePage source;
    QToolButton* hint = source.Button(tarven::IDC_BTN_SCHEMA_INFO);
    QCOMPARE(hint->toolTip(), QString(tarven::kSchemaInfoTip));
    QTest::mouseClick(hint, Qt::LeftButton);
    QCOMPARE(hint->toolTip(), QString(tarven::kSchemaInfoTip));
    QVERIFY(!source.LoadSchema()->isChecked());
    QVERIFY(!source.SchemaEdit()->isEnabled());
    QVERIFY(source.page->isVisible());
    QVERIFY(messages.Shown().empty());
}

// Each row gives a source token, whether the schema box is ticked, a schema token and the expected
// message. An empty message means Next is accepted. Tokens are turned into real paths by resolve
// in nextChecksThePaths.
void SourcePageTest::nextChecksThePaths_data() {
    QTest::addColumn<QString>(
        "source");  // "table", "donor", "folder", "other" stand for files made by init()
    QTest::addColumn<bool>("borrow");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("message");  // empty: accepted
    const QString badSource = tarven::kInvalidSourceMessage;
    const QString badSchema = tarven::kInvalidSchemaMessage;
    QTest::newRow("empty source") << "" << false << "" << badSource;
    QTest::newRow("missing source") << "missing.dbf" << false << "" << badSource;
    QTest::newRow("source with a leading blank") << " table" << false << "" << badSource;
    // The source is checked before the schema: with a missing source and an empty schema, only the
    // source message appears.
    QTest::newRow("bad source is reported before the schema") << "missing.dbf" << true << "" << badSource;
    QTest::newRow("empty schema") << "table" << true << "" << badSchema;
    QTest::newRow("missing schema") << "table" << true << "missing.dbf" << badSchema;
    // Closing sentence appended to source-side messages. Donor rows end with the donor sentence
    // instead.
    const QString pick = " Please select the table to repair (a .dbf file).";
    QTest::newRow("folder") << "folder" << false << ""
                            << "folder is a folder, not a table file." + pick;
    QTest::newRow("pipe")
        << "pipe" << false << ""
        << "pipe is not a regular file (it is a pipe, a socket or a device), so it cannot be "
           "read as a table." +
               pick;
    if (::geteuid() != 0)  // nothing is unreadable to root
        QTest::newRow("unreadable") << "locked" << false << ""
                                    << "locked cannot be read: Permission denied.";
    QTest::newRow("empty file") << "empty" << false << ""
                                << "empty is not a dBASE table: it is empty.";
    // The message gives the actual byte count: 3 bytes against a 32-byte header.
    QTest::newRow("3 bytes") << "short" << false << ""
                             << "short is not a dBASE table: it holds only 3 bytes, fewer than a table's "
                                "32-byte header.";
    QTest::newRow("plain text") << "text" << false << ""
                                << "text is not a dBASE table: it holds plain text." + pick;
    QTest::newRow("text as the donor")
        << "table" << true << "text"
        << "text is not a dBASE table: it holds plain text. Please select the donor table (a .dbf file).";
    QTest::newRow("folder as the donor") << "table" << true << "folder"
                                         << "folder is a folder, not a table file. Please select the donor "
                                            "table (a .dbf file).";
    // The dotted path and the symlink both name the table's own file and are refused. A
    // byte-for-byte copy at another path is accepted. So the check compares which file is named,
    // not its contents.
    const QString same = tarven::kDonorIsTheTableMessage;
    QTest::newRow("the table as its own donor") << "table" << true << "table" << same;
    QTest::newRow("the table as its own donor, spelt otherwise") << "table" << true << "dotted" << same;
    QTest::newRow("the table as its own donor, through a link") << "table" << true << "linked" << same;
    QTest::newRow("a copy of the table as its donor") << "table" << true << "copy"
                                                      << "";
    // "other" is notes.txt holding a valid table, so a non-.dbf extension does not stop Next.
    QTest::newRow("any extension passes") << "other" << false << ""
                                          << "";
    // With the box unticked, even a missing schema path is ignored and the stored schema path is
    // empty (see the check after Next).
    QTest::newRow("unticked schema field is ignored") << "table" << false << "missing.dbf"
                                                      << "";
    QTest::newRow("valid schema") << "table" << true << "donor"
                                  << "";
}

// Every row gets the same set of files in its own fresh folder, because init runs again before
// each data row.
void SourcePageTest::nextChecksThePaths() {
    QFETCH(QString, source);
    QFETCH(bool, borrow);
    QFETCH(QString, schema);
    QFETCH(QString, message);
    const std::string other = m_dir->Write("notes.txt", ItemTable(1).Build());
    const fs::path dirPath = m_dir->Path();
    // A named pipe with a .dbf name exercises the not-a-regular-file case.
    QVERIFY(::mkfifo((dirPath / "pipe.dbf").c_str(), 0600) == 0);
    const std::string locked = m_dir->Write("locked.dbf", ItemTable(1).Build());
    ::chmod(locked.c_str(), 0);
    const std::string empty = m_dir->Write("empty.dbf", Bytes());
    // Three bytes, too short to hold a dBASE header.
    const std::string shortFile = m_dir->Write("short.dbf", Bytes{0x03, 0x7C, 0x01});
    const std::string text = "NAME;QTY\nitem0;1\nitem1;2\nitem2;3\n";
    // Semicolon-separated lines saved under a .dbf name, so only the content marks it as plain
    // text.
    const std::string textFile = m_dir->Write("lines.dbf", Bytes(text.begin(), text.end()));
    fs::create_symlink(m_table, dirPath / "linked.dbf");
    fs::copy_file(m_table, dirPath / "copy.dbf");
    // Each token becomes an absolute path inside the temporary folder, and text around it is kept.
    // For example, " table" becomes " <dir>/ORDERS.DBF", whose leading blank makes the source
    // invalid. Every replace scans the whole string, including paths inserted by earlier replaces.
    auto resolve = [&](QString text) {
        const QString dir = QString::fromStdString(dirPath.string());
        text.replace("pipe", dir + "/pipe.dbf");
        text.replace("locked", QString::fromStdString(locked));
        text.replace("empty", QString::fromStdString(empty));
        text.replace("short", QString::fromStdString(shortFile));
        text.replace("text", QString::fromStdString(textFile));
        text.replace("dotted", dir + "/./ORDERS.DBF");
        text.replace("linked", dir + "/linked.dbf");
        text.replace("copy", dir + "/copy.dbf");
        text.replace("table", QString::fromStdString(m_table));
        text.replace("donor", QString::fromStdString(m_donor));
        text.replace("folder", dir);
        text.replace("other", QString::fromStdString(other));
        // For example, "missing.dbf" becomes "<dir>/missing.dbf", a path that does not exist
        // inside the test folder.
        if (text.startsWith("missing"))
            text = dir + "/" + text;
        return text;
    };

    MessageRecorder messages;
    SourcePage page;
    page.SourceEdit()->setText(resolve(source));
    if (borrow)
        QTest::mouseClick(page.LoadSchema(), Qt::LeftButton);
    // The schema text is filled in even when the box stays unticked, which the unticked-schema row
    // relies on.
    page.SchemaEdit()->setText(resolve(schema));
    page.Next();

    if (!message.isEmpty()) {
        // The message's first word may stand for a file, as the paths do.
        const qsizetype space = message.indexOf(' ');
        QCOMPARE(messages.Texts(), QStringList({resolve(message.left(space)) + message.mid(space)}));
        QCOMPARE(messages.Shown().front().icon, QMessageBox::Information);
        QCOMPARE(messages.Shown().front().owner, page.page.get());
        // A refused Next creates no preview, keeps the page shown and leaves both stored paths as
        // init set them.
        QVERIFY(!page.page->PreviewDlg());
        QVERIFY(page.page->isVisible());
        QCOMPARE(theApp().m_strSourcePath, QString("unchanged source"));
        QCOMPARE(theApp().m_strSchemaPath, QString("unchanged schema"));
        return;
    }
    // An accepted Next copies the edit texts into the application and hands the same paths to the
    // preview. The schema path is empty when the box is unticked.
    tarven::CTarvenDBFFilePreviewDlg* preview = page.page->PreviewDlg();
    QVERIFY(preview);
    QCOMPARE(theApp().m_strSourcePath, resolve(source));
    QCOMPARE(theApp().m_strSchemaPath, borrow ? resolve(schema) : QString());
    QCOMPARE(preview->SourcePath(), theApp().m_strSourcePath);
    QCOMPARE(preview->SchemaPath(), theApp().m_strSchemaPath);
    // Waits for the preview's run to end before the page and its preview go out of scope.
    QVERIFY(WaitForRunEnd(preview));
}

// The preview is a child of the page and opens at the page's position (40, 30) while the page
// hides. Its run then loads the three records of ORDERS.DBF.
void SourcePageTest::nextOpensThePreviewOverThePage() {
    MessageRecorder messages;
    SourcePage source;
    source.page->move(40, 30);
    source.SourceEdit()->setText(QString::fromStdString(m_table));
    source.Next();
    tarven::CTarvenDBFFilePreviewDlg* preview = source.page->PreviewDlg();
    QVERIFY(preview);
    QCOMPARE(preview->parentWidget(), source.page.get());
    QVERIFY(preview->isVisible());
    QVERIFY(!source.page->isVisible());
    QCOMPARE(preview->pos(), source.page->pos());
    QVERIFY(WaitForRunEnd(preview));
    QCOMPARE(preview->Records().rowCount(), 3);
    QVERIFY(messages.Shown().empty());
}

// Back deletes the preview and shows the page with its texts and tick box as they were. A second
// Next starts a new preview that reads the table again.
void SourcePageTest::backShowsThePageAsItWasAndNextRunsAgain() {
    MessageRecorder messages;
    SourcePage source;
    source.SourceEdit()->setText(QString::fromStdString(m_table));
    QTest::mouseClick(source.LoadSchema(), Qt::LeftButton);
    source.SchemaEdit()->setText(QString::fromStdString(m_donor));
    source.Next();
    // QPointer becomes null once the preview is destroyed. This lets the test see the deletion
    // that Back causes.
    QPointer<tarven::CTarvenDBFFilePreviewDlg> first = source.page->PreviewDlg();
    QVERIFY(WaitForRunEnd(first));

    QTest::mouseClick(Control<QToolButton>(first, tarven::IDC_BTN_BACK), Qt::LeftButton);
    QVERIFY(source.page->isVisible());
    QTRY_VERIFY(!first);  // the page went with its window
    QCOMPARE(source.SourceEdit()->text(), QString::fromStdString(m_table));
    QCOMPARE(source.SchemaEdit()->text(), QString::fromStdString(m_donor));
    QVERIFY(source.LoadSchema()->isChecked());
    QVERIFY(source.SchemaEdit()->isEnabled());

    source.Next();
    tarven::CTarvenDBFFilePreviewDlg* second = source.page->PreviewDlg();
    QVERIFY(second);
    // Right after Next, the new preview is either still running or has already finished with three
    // rows. Either way it is a new run, not the old result.
    QVERIFY(second->IsRunActive() || second->Records().rowCount() == 3);  // a fresh run
    QVERIFY(WaitForRunEnd(second));
    QCOMPARE(second->Records().rowCount(), 3);
    QVERIFY(messages.Shown().empty());
}

// Home on the save page shows the source page but leaves the preview and save page alive and
// hidden. The next Next must destroy them before making a new preview.
void SourcePageTest::nextReplacesAPreviewLeftHiddenByHome() {
    MessageRecorder messages;
    SourcePage source;
    source.SourceEdit()->setText(QString::fromStdString(m_table));
    source.Next();
    QPointer<tarven::CTarvenDBFFilePreviewDlg> first = source.page->PreviewDlg();
    QVERIFY(WaitForRunEnd(first));
    QTest::mouseClick(Control<QToolButton>(first, tarven::IDC_BTN_NEXT), Qt::LeftButton);
    QPointer<tarven::CTarvenDBFRepairDlg> save = first->RepairDlg();
    QVERIFY(save);
    QTest::mouseClick(Control<QToolButton>(save, tarven::IDC_BTN_HOME), Qt::LeftButton);
    QVERIFY(source.page->isVisible());
    QVERIFY(first && !first->isVisible() && !save->isVisible());

    source.Next();
    // Checked without waiting: the old preview is already destroyed when Next returns, not left
    // for a later deleteLater.
    QVERIFY(!first);  // destroyed, and the save page with it
    QVERIFY(!save);
    QVERIFY(source.page->PreviewDlg());
    QVERIFY(WaitForRunEnd(source.page->PreviewDlg()));
}

// Return, Enter and Escape are sent to the edit, Next, Close, the tick box and the page itself.
// None of them may start Next, show a message, close the page or tick the box.
void SourcePageTest::enterAndEscapeDoNothing() {
    MessageRecorder messages;
    SourcePage source;
    source.SourceEdit()->setText(QString::fromStdString(m_table));
    for (QWidget* target :
         {static_cast<QWidget*>(source.SourceEdit()),
          static_cast<QWidget*>(source.Button(tarven::IDC_BTN_NEXT)),
          static_cast<QWidget*>(source.Button(tarven::IDC_BTN_CLOSE)),
          static_cast<QWidget*>(source.LoadSchema()), static_cast<QWidget*>(source.page.get())}) {
        target->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape})
            QTest::keyClick(target, key);
    }
    QVERIFY(source.page->isVisible());
    QVERIFY(!source.page->PreviewDlg());
    QVERIFY(messages.Shown().empty());
    QVERIFY(!source.LoadSchema()->isChecked());
}

void SourcePageTest::closeNeverShowsABusyMessage() {
    MessageRecorder messages;
    UrlRecorder urls;
    SourcePage source;
    // The flag is set back to 0 straight after the click, because later tests expect a fresh page
    // to find it at 0.
    theApp().m_bProcessRunning = 1;  // left over by a page before: no busy guard here
    QTest::mouseClick(source.Button(tarven::IDC_BTN_CLOSE), Qt::LeftButton);
    theApp().m_bProcessRunning = 0;
    // Close asks only the closing question, even with the busy flag set. The page stays shown and
    // no URL is opened.
    QCOMPARE(messages.Texts(), QStringList({"Do you want to close the application?"}));
    QVERIFY(source.page->isVisible());
    QVERIFY(urls.Opened().isEmpty());
}

// Six one-byte files join the two from init. Only names the dialog leaves enabled count as
// offered.
void SourcePageTest::fileDialogOffersTablesInAnyLetterCase() {
    for (const char* name : {"UPPER.DBF", "lower.dbf", "Mixed.Dbf", "nodotdbf", "notes.txt", "table.dbf.bak"})
        m_dir->Write(name, Bytes{0});
    // Made without a parent and owned here, so it is deleted when the test ends.
    std::unique_ptr<QFileDialog> dialog(tarven::MakeTableFileDialog(nullptr));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dialog->defaultSuffix(), QString("dbf"));
    auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(types);
    QCOMPARE(types->count(), 1);
    QCOMPARE(types->itemText(0), QString(".dbf Files (*.dbf)"));

    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model);
    // The spy is connected before setDirectory so a directoryLoaded signal emitted during that
    // call is not missed.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    const QString folder = QString::fromStdString(m_dir->Path().string());
    dialog->setDirectory(folder);
    dialog->show();
    // count() > 0 covers a load that finished during setDirectory or show. Otherwise the test
    // waits up to 10 seconds.
    QVERIFY(loaded.count() > 0 || loaded.wait(10000));
    QStringList offered;
    const QModelIndex parent = model->index(folder);
    QTRY_VERIFY(model->rowCount(parent) > 0);
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // QFileSystemModel shows files that fail the name filter as disabled by default, so only
        // enabled entries are offered.
        if (model->flags(index).testFlag(Qt::ItemIsEnabled))
            offered.append(model->fileName(index));
    }
    // QStringList::sort is case-sensitive, so capitals come first: Mixed.Dbf, ORDERS.DBF,
    // UPPER.DBF, then donor.dbf, lower.dbf, nodotdbf. notes.txt and table.dbf.bak are left out.
    offered.sort();
    // ORDERS.DBF and donor.dbf come from init().
    QCOMPARE(offered,
             QStringList({"Mixed.Dbf", "ORDERS.DBF", "UPPER.DBF", "donor.dbf", "lower.dbf", "nodotdbf"}));
}

GUI_TEST_MAIN(SourcePageTest)
#include "SourcePageTest.moc"
