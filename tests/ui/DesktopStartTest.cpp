// The wizard as the desktop starts it: the table named on the command line
// ("Open with") fills the source page, and the help is found from the
// program's folder both in the build tree and in an installation, also one
// moved elsewhere as a whole.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>
#include <filesystem>

#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRecoveryDlgProjDlg.h"
#include "GuiTestSupport.h"
#include "HelpWindow.h"
#include "ProductInfo.h"

using namespace gui_test;
using tarven::CHelpWindow;
using tarven::theApp;

namespace {

// An installation's data folder, relative to its program folder, as the
// install rules lay it out (<prefix>/bin, <prefix>/share/<program>).
const char* const kDataFromProgram = "../share/tarvenholtix-dbf-repair";

QString Native(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// A copy of the HTML help the build puts beside the wizard.
void CopyBuiltHelp(const QString& to) {
    const QDir built(QStringLiteral(TARVEN_BUILT_HELP));
    QVERIFY2(tarven::IsHelpFolder(built.path()), TARVEN_BUILT_HELP);
    QVERIFY(QDir().mkpath(to));
    for (const QString& name : built.entryList(QDir::Files))
        QVERIFY(QFile::copy(built.filePath(name), QDir(to).filePath(name)));
}

QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// The folder the help window shows, canonical ("" when none is open).
QString ShownHelpFolder() {
    CHelpWindow* help = theApp().HelpWindow();
    return help && help->isVisible() ? Canonical(help->Folder()) : QString();
}

}  // namespace

class DesktopStartTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void sourcePageStartsWithTheCommandLineTable_data();
    void sourcePageStartsWithTheCommandLineTable();
    void helpIsLookedForBesideTheProgramThenInTheDataFolder_data();
    void helpIsLookedForBesideTheProgramThenInTheDataFolder();
    void movedInstallationStillFindsItsHelp();
    void installedProgramFindsItsHelp();
};

void DesktopStartTest::cleanup() {
    delete theApp().HelpWindow();
    theApp().m_strStartTablePath.clear();
}

void DesktopStartTest::sourcePageStartsWithTheCommandLineTable_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("exists");
    QTest::newRow("no table named") << QString() << false;
    QTest::newRow("a table") << "orders.dbf" << true;
    QTest::newRow("a name with spaces and accents") << QString::fromUtf8("Kunden März 2024.DBF") << true;
    QTest::newRow("a table that is not there") << "gone.dbf" << false;
}

void DesktopStartTest::sourcePageStartsWithTheCommandLineTable() {
    QFETCH(QString, table);
    QFETCH(bool, exists);
    MessageRecorder messages;
    TempDir dir;
    QString path;
    if (!table.isEmpty()) {
        path = Native(dir.Path() / table.toStdString());
        if (exists)
            dir.Write(table.toStdString(), ItemTable(3).Build());
    }
    theApp().m_strStartTablePath = path;

    tarven::CTarvenDBFRecoveryDlgProjDlg source;
    source.Create();
    source.show();
    auto* edit = Control<QLineEdit>(&source, tarven::IDC_EDIT_SOURCE_PATH);
    QCOMPARE(edit->text(), path);

    // Next treats it as a typed path: a missing table is refused, a present one read.
    QTest::mouseClick(Control<QToolButton>(&source, tarven::IDC_BTN_NEXT), Qt::LeftButton);
    if (exists) {
        QVERIFY(messages.Shown().empty());
        QVERIFY(source.PreviewDlg());
        QCOMPARE(theApp().m_strSourcePath, path);
        QVERIFY(WaitForRunEnd(source.PreviewDlg()));
    } else {
        QCOMPARE(messages.Texts(), QStringList({tarven::kInvalidSourceMessage}));
        QVERIFY(!source.PreviewDlg());
    }
}

void DesktopStartTest::helpIsLookedForBesideTheProgramThenInTheDataFolder_data() {
    QTest::addColumn<bool>("besideProgram");
    QTest::addColumn<bool>("inDataFolder");
    QTest::addColumn<QString>("shown");  // relative to the program folder
    QTest::newRow("build tree") << true << false << "help";
    QTest::newRow("installed") << false << true << QString(kDataFromProgram) + "/help";
    QTest::newRow("both: the program's own folder wins") << true << true << "help";
}

void DesktopStartTest::helpIsLookedForBesideTheProgramThenInTheDataFolder() {
    QFETCH(bool, besideProgram);
    QFETCH(bool, inDataFolder);
    QFETCH(QString, shown);
    MessageRecorder messages;
    TempDir prefix;
    const QString program = Native(prefix.Path() / "bin");
    QVERIFY(QDir().mkpath(program));
    if (besideProgram)
        CopyBuiltHelp(program + "/help");
    if (inDataFolder)
        CopyBuiltHelp(QDir(program).filePath(QString(kDataFromProgram) + "/help"));

    theApp().ShowHelpFrom(program, "preview_page.html");
    QVERIFY(messages.Shown().empty());
    QCOMPARE(ShownHelpFolder(), Canonical(QDir(program).filePath(shown)));
}

void DesktopStartTest::movedInstallationStillFindsItsHelp() {
    MessageRecorder messages;
    UrlRecorder urls;
    TempDir root;
    const QString prefix = Native(root.Path() / "opt" / "dbf-repair");
    const QString data = QDir(prefix + "/bin").filePath(kDataFromProgram);
    QVERIFY(QDir().mkpath(prefix + "/bin"));
    CopyBuiltHelp(data + "/help");
    theApp().ShowHelpFrom(prefix + "/bin", QString());
    QCOMPARE(ShownHelpFolder(), Canonical(data + "/help"));

    // The whole tree moves: the help moves with it, and nothing still
    // points at the old place.
    const QString moved = Native(root.Path() / "elsewhere");
    QVERIFY(QDir().rename(prefix, moved));
    theApp().ShowHelpFrom(moved + "/bin", "save_page.html");
    QCOMPARE(ShownHelpFolder(), Canonical(moved + "/share/tarvenholtix-dbf-repair/help"));

    // Without the HTML help, the compiled file of the moved data folder.
    delete theApp().HelpWindow();
    QVERIFY(QDir(moved + "/share/tarvenholtix-dbf-repair/help").removeRecursively());
    QFile compiled(moved + "/share/tarvenholtix-dbf-repair/" + tarven::kHelpFileName);
    QVERIFY(compiled.open(QIODevice::WriteOnly) && compiled.write("ITSF") == 4);
    compiled.close();
    theApp().ShowHelpFrom(moved + "/bin", QString());
    QCOMPARE(urls.Opened(), QList<QUrl>({QUrl::fromLocalFile(QDir::cleanPath(compiled.fileName()))}));
    QVERIFY(messages.Shown().empty());
}

void DesktopStartTest::installedProgramFindsItsHelp() {
    // tests/install runs this case against a real installation it has moved.
    const QString program = qEnvironmentVariable("TARVEN_INSTALLED_PROGRAM_DIR");
    if (program.isEmpty())
        QSKIP(
            "TARVEN_INSTALLED_PROGRAM_DIR is not set: the install tests set it to an installation's bin "
            "folder");
    QVERIFY2(QFileInfo(program + "/" + tarven::kExecutableName).isExecutable(), qPrintable(program));
    MessageRecorder messages;
    theApp().ShowHelpFrom(program, "source_page.html");
    QVERIFY(messages.Shown().empty());
    QCOMPARE(ShownHelpFolder(), Canonical(program + "/../share/tarvenholtix-dbf-repair/help"));
}

GUI_TEST_MAIN(DesktopStartTest)
#include "DesktopStartTest.moc"
