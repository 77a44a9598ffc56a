// The code page chosen on the source page: the pages offered, and the page
// reaching the preview's run and the save's writer through the wizard.
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRecoveryDlgProjDlg.h"
#include "CTarvenDBFRepairDlg.h"
#include "CodePageChoices.h"
#include "Dbf_CodePage.h"
#include "GuiTestSupport.h"
#include "RecoveryRun.h"
#include "SaveRequest.h"

using namespace gui_test;
using tarven::CTarvenDBFFilePreviewDlg;
using tarven::CTarvenDBFRecoveryDlgProjDlg;
using tarven::CTarvenDBFRepairDlg;
using tarven::theApp;

namespace {

namespace fs = std::filesystem;

// "Москва" and "Ростов" in the bytes of DOS Cyrillic (866).
const std::string kMoscowCp866 = "\x8C\xAE\xE1\xAA\xA2\xA0";
const std::string kRostovCp866 = "\x90\xAE\xE1\xE2\xAE\xA2";
// "Москва" in Windows Cyrillic (1251).
const std::string kMoscowCp1251 = "\xCC\xEE\xF1\xEA\xE2\xE0";

// Built with fromUtf8 so the literal's bytes are taken as UTF-8; every correctly read cell is
// compared against this value.
QString Moscow() {
    return QString::fromUtf8("Москва");
}

// The bytes read in a page, as the preview would show them.
QString ReadIn(const char* codePage, const std::string& bytes) {
    // Decodes through the engine's Dbf_CodePage, so expected misreadings (866 bytes read as 1251
    // or 1252) are computed rather than written out by hand; fromStdString takes ToText's result
    // as UTF-8.
    return QString::fromStdString(dbf::Dbf_CodePage(codePage).ToText(bytes));
}

// A two-record table of city names; languageDriver 0 declares no code page.
Bytes CityTable(const std::string& first, const std::string& second, uint8_t languageDriver) {
    TableBuilder builder;
    // The six-character CITY field fits each six-byte name exactly, and ID is a three-wide numeric
    // whose values are stored right-aligned, as "  1".
    builder.Field("CITY", 'C', 6).Field("ID", 'N', 3);
    builder.Record({first, "  1"}).Record({second, "  2"});
    builder.LanguageDriver(languageDriver);
    return builder.Build();
}

// Each UTF-16 unit is two bytes, hence size() * 2; the units are copied in the machine's byte
// order so the result can be searched for in a saved database file.
QByteArray Utf16(const QString& text) {
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The page is created and shown on construction so its controls are live and visible, and the
// unique_ptr deletes it when the test's scope ends.
struct SourcePage {
    std::unique_ptr<CTarvenDBFRecoveryDlgProjDlg> page = std::make_unique<CTarvenDBFRecoveryDlgProjDlg>();
    SourcePage() {
        page->Create();
        page->show();
    }
    QComboBox* CodePage() const { return Control<QComboBox>(page.get(), tarven::IDC_COMBO_CODE_PAGE); }
    QLabel* CodePageLabel() const { return Control<QLabel>(page.get(), tarven::IDC_STATIC_CODE_PAGE); }
    void Choose(const char* label) const {
        // A label the combo does not offer fails the test here instead of selecting index -1.
        const int index = CodePage()->findText(QString::fromUtf8(label));
        QVERIFY2(index >= 0, label);
        CodePage()->setCurrentIndex(index);
    }
    // Next on the table, then the preview once its run has ended.
    CTarvenDBFFilePreviewDlg* Preview(const std::string& table) const {
        // The path is typed into the edit, so Next reads it as a user's entry.
        Control<QLineEdit>(page.get(), tarven::IDC_EDIT_SOURCE_PATH)->setText(QString::fromStdString(table));
        QTest::mouseClick(Control<QToolButton>(page.get(), tarven::IDC_BTN_NEXT), Qt::LeftButton);
        CTarvenDBFFilePreviewDlg* preview = page->PreviewDlg();
        // Null both when Next refused to open a preview and when its run did not end in time, so
        // one QVERIFY(preview) in the caller covers both cases.
        return preview && WaitForRunEnd(preview) ? preview : nullptr;
    }
    // Back from the preview to this page.
    void Back(CTarvenDBFFilePreviewDlg* preview) const {
        QTest::mouseClick(Control<QToolButton>(preview, tarven::IDC_BTN_BACK), Qt::LeftButton);
    }
};

// Reads each row's cell through data() with the default display role, that is, the text the
// preview's table shows.
QStringList Column(const CTarvenDBFFilePreviewDlg& preview, int column) {
    const tarven::CRecordTableModel& model = preview.Records();
    QStringList cells;
    for (int row = 0; row < model.rowCount(); ++row)
        cells.append(model.data(model.index(row, column)).toString());
    return cells;
}

}  // namespace

class CodePageChoiceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyOfferedPageCanBeRead();
    void comboStartsAtAutomaticAfterTheOtherControls();
    void chosenPageDecidesWhatThePreviewShows_data();
    void chosenPageDecidesWhatThePreviewShows();
    void automaticReadsThePageTheTableDeclares();
    void backKeepsTheChoiceAndNextRunsInTheNewOne();
    void unreadablePageIsRefusedByNextAndByTheRun();
    void accessSaveWritesTheTextInTheChosenPage_data();
    void accessSaveWritesTheTextInTheChosenPage();

private:
    // A fresh folder for each test function, made in init and removed in cleanup.
    std::unique_ptr<TempDir> m_dir;
    // Written with language driver 0, so Automatic cannot take the page from the table and must
    // guess it from the text.
    std::string m_cp866Table;
};

void CodePageChoiceTest::init() {
    m_dir = std::make_unique<TempDir>();
    m_cp866Table = m_dir->Write("cities.dbf", CityTable(kMoscowCp866, kRostovCp866, 0));
    // A marker value, so a test can tell whether Next overwrote the app's code page or left it
    // alone.
    theApp().m_strCodePage = "unchanged";
}

void CodePageChoiceTest::cleanup() {
    // Flushes deferred deletions first, since preview pages left by Back are deleted this way (see
    // QTRY_VERIFY(!first)), and they must be gone before their folder is removed and before
    // connections are counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_dir.reset();
    theApp().m_bProcessRunning = 0;
    theApp().m_strCodePage.clear();
    // Every run started by the test must have dropped its connections by now.
    QCOMPARE(tarven::CRecoveryRun::LiveConnections(), 0);
}

void CodePageChoiceTest::everyOfferedPageCanBeRead() {
    std::set<std::string> names;
    std::set<std::string> labels;
    for (const tarven::CodePageChoice& choice : tarven::CodePageChoices()) {
        // set::insert returns false in .second for a value already present, so a duplicate name or
        // label fails with that value as the message.
        QVERIFY2(names.insert(choice.name).second, choice.name);
        QVERIFY2(labels.insert(choice.label).second, choice.label);
        try {
            // Every offered name must be accepted; an invalid_argument is turned into a failure
            // that names the page.
            tarven::CodePageFor(QString::fromLatin1(choice.name));
        } catch (const std::invalid_argument& e) {
            QFAIL(qPrintable(QString("%1: %2").arg(choice.name, e.what())));
        }
        QCOMPARE(tarven::CodePageLabel(choice.name), QString::fromUtf8(choice.label));
    }
    // These labels must be offered; the table may offer more than these.
    for (const char* label :
         {"Windows Western (1252)", "DOS Cyrillic (866)", "Windows Cyrillic (1251)", "DOS Latin 2 (852)",
          "Windows Central European (1250)", "Windows Greek (1253)", "DOS Greek (737)", "DOS US (437)",
          "DOS Multilingual Latin 1 (850)", "Windows Baltic (1257)", "Windows Turkish (1254)",
          "Windows Thai (874)", "Chinese Simplified GBK (936)", "Chinese Traditional Big5 (950)",
          "Japanese Shift-JIS (932)", "Korean (949)", "Unicode UTF-8"})
        QVERIFY2(labels.count(label), label);

    // The engine's own names find their labels in any letter case; others stay as they are.
    QCOMPARE(tarven::CodePageLabel("CP866"), QString("DOS Cyrillic (866)"));
    // A name with no label is returned verbatim, letter case included.
    QCOMPARE(tarven::CodePageLabel("cp10007"), QString("cp10007"));
    // An empty name stands for Automatic and yields no page rather than an error.
    QVERIFY(!tarven::CodePageFor(QString()).has_value());
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, tarven::CodePageFor("no-such-page"));
}

void CodePageChoiceTest::comboStartsAtAutomaticAfterTheOtherControls() {
    SourcePage source;
    QComboBox* combo = source.CodePage();
    QVERIFY(combo && combo->isVisible() && combo->isEnabled());
    // Automatic is an extra first item carrying empty data, which is why the count is the number
    // of choices plus one.
    QCOMPARE(combo->currentText(), QString("Automatic"));
    QVERIFY(combo->currentData().toString().isEmpty());
    QCOMPARE(combo->count(), int(tarven::CodePageChoices().size()) + 1);
    QCOMPARE(combo->accessibleName(), QString("Code page"));
    QCOMPARE(source.CodePageLabel()->text(), QString("Code page:"));
    // The buddy makes the label's mnemonic move focus to the combo.
    QCOMPARE(source.CodePageLabel()->buddy(), combo);

    // Last in the Tab order, right after the donor's browse button.
    QWidget* browseSchema = Control<QToolButton>(source.page.get(), tarven::IDC_BTN_BROWSE_SCHEMA);
    QWidget* next = browseSchema->nextInFocusChain();
    // Labels and other NoFocus widgets sit in the chain but take no Tab stop, so they are skipped;
    // the first focusable widget after the browse button must be the combo.
    while (next != combo && next->focusPolicy() == Qt::NoFocus)
        next = next->nextInFocusChain();
    QCOMPARE(next, combo);

    // On the page, clear of every other control, and the page keeps its size.
    QCOMPARE(source.page->size(), QSize(645, 431));
    const QRect page = source.page->rect();
    for (QWidget* added : {static_cast<QWidget*>(combo), static_cast<QWidget*>(source.CodePageLabel())}) {
        QVERIFY(page.contains(added->geometry()));
        // Only direct, visible children are compared, and the combo and its label are exempt from
        // the check against each other.
        for (QWidget* other : source.page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == combo || other == source.CodePageLabel() || !other->isVisible())
                continue;
            QVERIFY2(!other->geometry().intersects(added->geometry()),
                     qPrintable(other->objectName() + " " + other->metaObject()->className()));
        }
    }
}

void CodePageChoiceTest::chosenPageDecidesWhatThePreviewShows_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("cities");
    QTest::addColumn<QString>("report");
    // Only the right page gives the real names; the other rows expect whatever the engine makes of
    // the 866 bytes in that page.
    QTest::newRow("DOS Cyrillic") << "DOS Cyrillic (866)"
                                  << QStringList{Moscow(), QString::fromUtf8("Ростов")}
                                  << "Text read in DOS Cyrillic (866), chosen by the user.";
    QTest::newRow("Windows Cyrillic")
        << "Windows Cyrillic (1251)"
        << QStringList{ReadIn("cp1251", kMoscowCp866), ReadIn("cp1251", kRostovCp866)}
        << "Text read in Windows Cyrillic (1251), chosen by the user.";
    QTest::newRow("Windows Western") << "Windows Western (1252)"
                                     << QStringList{ReadIn("cp1252", kMoscowCp866),
                                                    ReadIn("cp1252", kRostovCp866)}
                                     << "Text read in Windows Western (1252), chosen by the user.";
}

void CodePageChoiceTest::chosenPageDecidesWhatThePreviewShows() {
    QFETCH(QString, label);
    QFETCH(QStringList, cities);
    QFETCH(QString, report);
    MessageRecorder messages;
    SourcePage source;
    source.Choose(label.toUtf8().constData());
    CTarvenDBFFilePreviewDlg* preview = source.Preview(m_cp866Table);
    QVERIFY(preview);
    // The app stores the combo item's data, the engine's name, not the label shown.
    QCOMPARE(theApp().m_strCodePage, source.CodePage()->currentData().toString());
    QCOMPARE(preview->CodePage(), theApp().m_strCodePage);
    QCOMPARE(Column(*preview, 0), cities);
    // The numeric column is the same whatever page is chosen.
    QCOMPARE(Column(*preview, 1), QStringList({"  1", "  2"}));  // numbers as stored
    QCOMPARE(preview->CodePageReport(), report);
    QCOMPARE(Control<QTableView>(preview, tarven::IDC_LIST_RECORDS)->accessibleDescription(), report);
    // The status line says what it always says; its tooltip names the page.
    QLabel* status = Control<QLabel>(preview, tarven::IDC_STATIC_STATUS);
    // The status line is the table path followed by the completion suffix, unchanged by the chosen
    // page.
    const QString sentence = QString::fromStdString(m_cp866Table) + QString(tarven::kCompletedSuffix);
    QCOMPARE(status->text(), sentence);
    QCOMPARE(status->toolTip(), sentence + "\n" + report);
    QVERIFY(messages.Shown().empty());
}

// Declared table: the 1251 bytes carry language driver 0xC9, and the report is expected to credit
// that byte for the page it reads them in.
void CodePageChoiceTest::automaticReadsThePageTheTableDeclares() {
    MessageRecorder messages;
    const std::string table =
        m_dir->Write("declared.dbf", CityTable(kMoscowCp1251, "\xD0\xEE\xF1\xF2\xEE\xE2", 0xC9));
    SourcePage source;
    CTarvenDBFFilePreviewDlg* preview = source.Preview(table);
    QVERIFY(preview);
    // Automatic leaves the app's code page empty; the page the preview uses is the table's own.
    QVERIFY(theApp().m_strCodePage.isEmpty());
    QCOMPARE(Column(*preview, 0), QStringList({Moscow(), QString::fromUtf8("Ростов")}));
    QCOMPARE(
        preview->CodePageReport(),
        QString(
            "Text read in Windows Cyrillic (1251), declared by the table's language driver byte (0xC9)."));

    // A chosen page overrides the declaration.
    source.Back(preview);
    source.Choose("DOS Cyrillic (866)");
    preview = source.Preview(table);
    QVERIFY(preview);
    // With 866 chosen, the 1251 bytes are read in 866, so the first cell matches the engine's 866
    // reading of them.
    QCOMPARE(Column(*preview, 0).front(), ReadIn("cp866", kMoscowCp1251));
    QVERIFY(messages.Shown().empty());
}

void CodePageChoiceTest::backKeepsTheChoiceAndNextRunsInTheNewOne() {
    MessageRecorder messages;
    SourcePage source;
    source.Choose("Windows Cyrillic (1251)");
    // A QPointer, so the test can see the preview become null once Back has deleted it.
    QPointer<CTarvenDBFFilePreviewDlg> first = source.Preview(m_cp866Table);
    QVERIFY(first);
    const QString misread = Column(*first, 0).front();
    QVERIFY(misread != Moscow());

    source.Back(first);
    // QTRY_VERIFY keeps processing events until the deletion has happened, or times out.
    QTRY_VERIFY(!first);
    QCOMPARE(source.CodePage()->currentText(), QString("Windows Cyrillic (1251)"));
    source.Choose("DOS Cyrillic (866)");
    CTarvenDBFFilePreviewDlg* second = source.Preview(m_cp866Table);
    QVERIFY(second);
    QCOMPARE(Column(*second, 0).front(), Moscow());

    // Back to Automatic: the app forgets the chosen page, and the text tells its own.
    source.Back(second);
    // Index 0 is Automatic, whose data is empty.
    source.CodePage()->setCurrentIndex(0);
    CTarvenDBFFilePreviewDlg* third = source.Preview(m_cp866Table);
    QVERIFY(third);
    QVERIFY(theApp().m_strCodePage.isEmpty());
    QCOMPARE(Column(*third, 0), QStringList({Moscow(), QString::fromUtf8("Ростов")}));
    // Only the start of the report is checked; the rest of the sentence is not fixed here.
    QVERIFY2(
        third->CodePageReport().startsWith("Text read in DOS Cyrillic (866), guessed from the table's text"),
        qPrintable(third->CodePageReport()));
    QVERIFY(messages.Shown().empty());
}

void CodePageChoiceTest::unreadablePageIsRefusedByNextAndByTheRun() {
    MessageRecorder messages;
    SourcePage source;
    // Added straight to the combo with an unknown name, since no offered choice is unreadable.
    source.CodePage()->addItem("Broken", QString("no-such-page"));
    source.Choose("Broken");
    Control<QLineEdit>(source.page.get(), tarven::IDC_EDIT_SOURCE_PATH)
        ->setText(QString::fromStdString(m_cp866Table));
    // A second marker: a refused Next must leave the source path alone, as well as the code page.
    theApp().m_strSourcePath = "unchanged source";
    QTest::mouseClick(Control<QToolButton>(source.page.get(), tarven::IDC_BTN_NEXT), Qt::LeftButton);
    QCOMPARE(messages.Texts(), QStringList{tarven::UnreadableCodePageMessage("no-such-page")});
    QVERIFY(!source.page->PreviewDlg());
    QVERIFY(source.page->isVisible());
    QCOMPARE(theApp().m_strCodePage, QString("unchanged"));
    QCOMPARE(theApp().m_strSourcePath, QString("unchanged source"));

    // A run handed such a page ends as failed, and leaves no engine behind.
    dbf::ProcessRunningFlag running{1};
    tarven::CRecoveryRun run(running, QString::fromStdString(m_cp866Table), QString(), "no-such-page");
    QSignalSpy finished(&run, &tarven::CRecoveryRun::runFinished);
    QSignalSpy rows(&run, &tarven::CRecoveryRun::rowsReady);
    // RecoveryThreadProc returns 0, emits runFinished once with false, and delivers no rows.
    QCOMPARE(run.RecoveryThreadProc(), 0u);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.front().front().toBool(), false);
    QCOMPARE(rows.size(), 0);
    QCOMPARE(tarven::CRecoveryRun::LiveConnections(), 0);
}

void CodePageChoiceTest::accessSaveWritesTheTextInTheChosenPage_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");
    QTest::newRow("DOS Cyrillic") << "DOS Cyrillic (866)" << Moscow();
    // Each row expects the first cell as the chosen page reads the 866 bytes.
    QTest::newRow("Windows Cyrillic") << "Windows Cyrillic (1251)" << ReadIn("cp1251", kMoscowCp866);
}

void CodePageChoiceTest::accessSaveWritesTheTextInTheChosenPage() {
    QFETCH(QString, label);
    QFETCH(QString, expected);
    MessageRecorder messages;
    SourcePage source;
    source.Choose(label.toUtf8().constData());
    CTarvenDBFFilePreviewDlg* preview = source.Preview(m_cp866Table);
    QVERIFY(preview);
    QCOMPARE(Column(*preview, 0).front(), expected);
    QTest::mouseClick(Control<QToolButton>(preview, tarven::IDC_BTN_NEXT), Qt::LeftButton);
    CTarvenDBFRepairDlg* save = preview->RepairDlg();
    QVERIFY(save);

    const fs::path out = m_dir->Path() / "out";
    fs::create_directory(out);
    Control<QLineEdit>(save, tarven::IDC_EDIT_DESTINATION)->setText(QString::fromStdString(out.string()));
    // Choosing the MDB radio makes the save write an Access database.
    QTest::mouseClick(Control<QRadioButton>(save, tarven::IDC_RADIO_SAVE_AS_MDB), Qt::LeftButton);
    QSignalSpy ended(save, &CTarvenDBFRepairDlg::saveEnded);
    QTest::mouseClick(Control<QToolButton>(save, tarven::IDC_BTN_SAVE), Qt::LeftButton);
    // QSignalSpy::wait runs an event loop for up to 60 seconds until saveEnded arrives, and
    // returns false on timeout.
    QVERIFY(ended.wait(60000));
    QCOMPARE(ended.front().front().toInt(), int(output::SaveStatus::Saved));

    // Cyrillic text is stored as UTF-16: the value is found as the chosen page
    // reads it (a trailing no-break space may count as a blank), and only so.
    QFile database(QString::fromStdString((out / "cities_recovered.mdb").string()));
    QVERIFY(database.open(QIODevice::ReadOnly));
    const QByteArray bytes = database.readAll();
    QVERIFY(bytes.contains(Utf16(expected.trimmed())));
    // The other readings must be absent, so the stored text comes from the chosen page only; the
    // expected one is skipped since it is in the file.
    for (const QString& other : {Moscow(), ReadIn("cp1251", kMoscowCp866), ReadIn("cp1252", kMoscowCp866)})
        if (other != expected)
            QVERIFY2(!bytes.contains(Utf16(other.trimmed())), qPrintable(other));
}

GUI_TEST_MAIN(CodePageChoiceTest)
#include "CodePageChoiceTest.moc"
