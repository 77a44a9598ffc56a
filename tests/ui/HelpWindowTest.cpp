// The help: each page's Help opens its own topic in the program's one help
// window; its contents and index come from the help's sitemap files; the
// index narrows as the user types; links, Back, Forward and Home move between
// pages; and without the HTML help the compiled file or the message stands in.
//
// This program runs from a folder of its own, with a copy of the HTML help
// the build puts beside the wizard in "help" next to it.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>
#include <memory>

#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRecoveryDlgProjDlg.h"
#include "CTarvenDBFRepairDlg.h"
#include "GuiTestSupport.h"
#include "HelpWindow.h"
#include "MenuButton.h"
#include "RecoveryRun.h"

using namespace gui_test;
using tarven::CHelpWindow;
using tarven::theApp;

namespace {

// The help folder beside this test program. initTestCase fills it with a copy of the built help
// and cleanupTestCase removes it; the tests expect pages opened through theApp() to come from this
// folder.
QString HelpBesideThisProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath("help");
}

// Writes text to name (folders included) inside dir.
void WriteText(const TempDir& dir, const std::string& name, const std::string& text) {
    // Names may carry a folder, such as "sub/two.html" or "help/index.html", so the folder is made
    // before the write.
    std::filesystem::create_directories((dir.Path() / name).parent_path());
    dir.Write(name, Bytes(text.begin(), text.end()));
}

QUrl PageUrl(const QString& path, const QString& fragment = QString()) {
    QUrl url = QUrl::fromLocalFile(path);
    if (!fragment.isEmpty())
        url.setFragment(fragment);
    return url;
}

QString FileName(const QUrl& url) {
    return QFileInfo(url.toLocalFile()).fileName();
}

// Picks "Help" in the page's Help menu, as the user does.
void ChooseHelp(QWidget* page) {
    // The Help control is a menu button. The click only opens its menu, QTRY_VERIFY waits until
    // the menu is up, and the menu's first action is the one taken to be "Help".
    auto* button = Control<tarven::CMenuButton>(page, tarven::IDC_BTN_HELP);
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(button->Menu()->isVisible());
    button->Menu()->actions().at(0)->trigger();
}

// Only direct children, column 0, so each call checks one level of the contents tree.
QStringList Texts(const QTreeWidgetItem* parent) {
    QStringList texts;
    for (int i = 0; i < parent->childCount(); ++i)
        texts.append(parent->child(i)->text(0));
    return texts;
}

// The index filter hides rows rather than removing them, so this reads isHidden() row by row. The
// row count itself stays the same, which is why clearing the filter gives all four entries back.
QStringList VisibleEntries(const QListWidget* list) {
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        if (!list->item(row)->isHidden())
            texts.append(list->item(row)->text());
    return texts;
}

// scrollTo comes before visualRect so the item's rectangle lies inside the viewport; the click
// lands at the centre of that rectangle.
void Click(QAbstractItemView* view, const QModelIndex& index) {
    QVERIFY(index.isValid());
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// Clicks the first link on the page whose text is text.
void ClickLink(QTextBrowser* browser, const QString& text) {
    // The search runs on the document text, not the HTML. charFormat() reports the character
    // before the cursor, so the cursor goes to selectionStart + 1 to read the first character of
    // the found text. ensureCursorVisible makes cursorRect fall inside the viewport, where the
    // click is sent.
    const QTextCursor found = browser->document()->find(text);
    QVERIFY2(!found.isNull(), qPrintable(text));
    QTextCursor inside(browser->document());
    inside.setPosition(found.selectionStart() + 1);
    QVERIFY2(inside.charFormat().isAnchor(), qPrintable(text + " is no link"));
    browser->setTextCursor(inside);
    browser->ensureCursorVisible();
    const QPoint at = browser->cursorRect(inside).center();
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
}

// WCAG contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
    // Each sRGB channel is made linear (divided by 12.92 up to 0.03928, else raised to the power
    // 2.4) and weighted into a luminance. Both luminances get +0.05 and the larger is divided by
    // the smaller, so the ratio is at least 1: white on black gives 1.05 / 0.05 = 21, and equal
    // colours give 1.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a) + 0.05, lb = luminance(b) + 0.05;
    return la > lb ? la / lb : lb / la;
}

// A help folder of the test's own: three pages, a nested contents, an index
// with a sub-keyword, an entity and a keyword with two topics.
std::unique_ptr<TempDir> FixtureHelp() {
    // The pages link in a loop: index.html to one.html, to sub/two.html#end, and back by
    // "../index.html". The contents add a site-properties object without a Name, tags in mixed
    // case, single-quoted attributes, a heading ("Chapter") without a Local, and "&amp;". The
    // caller keeps the returned object alive for as long as a help window reads the folder.
    auto dir = std::make_unique<TempDir>();
    auto page = [&](const char* name, const char* body) {
        WriteText(
            *dir, name,
            std::string("<html><head><title>") + name + "</title></head><body>" + body + "</body></html>");
    };
    page("index.html", "<h1>Start</h1><p>Go to <a href=\"one.html\">page one</a>.</p>");
    page("one.html", "<h1>One</h1><p>On to <a href=\"sub/two.html#end\">page two</a>.</p>");
    page("sub/two.html",
         "<h1>Two</h1><p>Back to <a href=\"../index.html\">the start</a>.</p><p id=\"end\">End</p>");
    // Two top-level entries are expected from this contents, Start and Last, so the
    // site-properties object must not become an entry.
    WriteText(*dir, "toc.hhc", std::string(R"(<HTML><BODY>
<OBJECT type="text/site properties"><param name="ImageType" value="Folder"></OBJECT>
<UL>
  <LI><OBJECT type="text/sitemap"><param name="Name" value="Start"><param name="Local" value="index.html"></OBJECT>
  <UL>
    <li><object type='text/sitemap'><param name='name' value='Chapter'></object>
    <ul>
      <li><object type="text/sitemap"><PARAM NAME="Name" VALUE="One &amp; only"><PARAM NAME="Local" VALUE="one.html"></object>
      <li><object type="text/sitemap"><param name="Name" value="Two"><param name="Local" value="sub/two.html"></object>
    </ul>
  </UL>
  <LI><OBJECT type="text/sitemap"><param name="Name" value="Last"><param name="Local" value="one.html"></OBJECT>
</UL></BODY></HTML>)"));
    // The nested "dBASE IV" should show as "Memo fields, dBASE IV". "General (OLE) fields" carries
    // two more Name/Local pairs after its own name, and the tests expect its first Local,
    // sub/two.html, to be opened.
    WriteText(*dir, "index.hhk", std::string(R"(<HTML><BODY><UL>
<LI><OBJECT type="text/sitemap"><param name="Name" value="Memo fields"><param name="Local" value="one.html"></OBJECT>
<UL>
  <LI><OBJECT type="text/sitemap"><param name="Name" value="dBASE IV"><param name="Local" value="sub/two.html"></OBJECT>
</UL>
<LI><OBJECT type="text/sitemap"><param name="Name" value="General (OLE) fields"><param name="Name" value="Two"><param name="Local" value="sub/two.html"><param name="Name" value="One"><param name="Local" value="one.html"></OBJECT>
<LI><OBJECT type="text/sitemap"><param name="Name" value="Stop"><param name="Local" value="index.html"></OBJECT>
</UL></BODY></HTML>)"));
    return dir;
}

}  // namespace

class HelpWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void eachPageOpensItsTopicInTheOneHelpWindow();
    void emptyOrUnknownTopicShowsTheStartPage_data();
    void emptyOrUnknownTopicShowsTheStartPage();
    void everyEntryOfTheHelpOpensAPage();
    void contentsAndIndexAreReadFromTheSitemaps();
    void indexNarrowsAsTheUserTypes();
    void linksBackForwardAndHome();
    void helpWindowLeavesTheWizardWorkingAndIsReadable();
    void withoutTheHtmlHelp_data();
    void withoutTheHtmlHelp();
};

// TARVEN_BUILT_HELP comes from the build. Checking it with IsHelpFolder first makes a missing
// built help fail once, here. The old copy is removed before the new one is made, so files from an
// earlier run cannot stay behind. Only plain files are copied, not sub-folders.
void HelpWindowTest::initTestCase() {
    // The help as the build puts it beside the wizard, copied beside this program.
    const QDir built(QStringLiteral(TARVEN_BUILT_HELP));
    QVERIFY2(tarven::IsHelpFolder(built.path()), TARVEN_BUILT_HELP);
    QDir(HelpBesideThisProgram()).removeRecursively();
    QVERIFY(QDir().mkpath(HelpBesideThisProgram()));
    for (const QString& name : built.entryList(QDir::Files))
        QVERIFY(QFile::copy(built.filePath(name), QDir(HelpBesideThisProgram()).filePath(name)));
}

void HelpWindowTest::cleanupTestCase() {
    QDir(HelpBesideThisProgram()).removeRecursively();
}

// The help window is shared through theApp(), so it is closed after every test and the next test
// starts with it hidden. The test also checks that no recovery-run connection outlives a test.
void HelpWindowTest::cleanup() {
    if (CHelpWindow* help = theApp().HelpWindow())
        help->close();
    theApp().m_bProcessRunning = 0;
    QCOMPARE(tarven::CRecoveryRun::LiveConnections(), 0);
}

void HelpWindowTest::eachPageOpensItsTopicInTheOneHelpWindow() {
    MessageRecorder messages;
    TempDir dir;
    // A three-record item table as the source and no schema, so the source page can move on to the
    // preview.
    theApp().m_strSourcePath = QString::fromStdString(dir.Write("orders.dbf", ItemTable(3).Build()));
    theApp().m_strSchemaPath.clear();

    tarven::CTarvenDBFRecoveryDlgProjDlg source;
    source.Create();
    source.show();
    ChooseHelp(&source);
    QPointer<CHelpWindow> help = theApp().HelpWindow();
    QVERIFY(help);
    QTRY_VERIFY(help->isVisible());
    QCOMPARE(help->windowTitle(), QString("Tarvenholtix DBF Repair Help"));
    QCOMPARE(FileName(help->CurrentPage()), QString("source_page.html"));
    // Absolute paths are compared, so a relative form of the same folder still matches.
    QCOMPARE(QFileInfo(help->CurrentPage().toLocalFile()).absolutePath(),
             QFileInfo(HelpBesideThisProgram()).absoluteFilePath());

    // Closed with Escape (wherever the keyboard is), it comes back for the
    // next page's Help at that page's topic.
    for (QWidget* control :
         {static_cast<QWidget*>(help->Page()), static_cast<QWidget*>(help->Contents()),
          static_cast<QWidget*>(help->Index()), static_cast<QWidget*>(help->IndexFilter())}) {
        // The window is shown again each round because the Escape before hid it. The control's
        // class name goes into the failure message.
        help->show();
        QTest::keyClick(control, Qt::Key_Escape);
        QVERIFY2(!help->isVisible(), control->metaObject()->className());
    }

    // Made as a child of the source page. Its run has to end before Help is chosen.
    auto* preview = new tarven::CTarvenDBFFilePreviewDlg(&source);
    preview->Create();
    preview->show();
    QVERIFY(WaitForRunEnd(preview));
    ChooseHelp(preview);
    // The QPointer would have become null if Escape had deleted the window, so this comparison
    // also shows that closing kept the same object.
    QCOMPARE(theApp().HelpWindow(), help.data());
    QVERIFY(help->isVisible());
    QCOMPARE(FileName(help->CurrentPage()), QString("preview_page.html"));

    // Still open: asked again, the same window moves to the save page's topic.
    QTest::mouseClick(Control<QToolButton>(preview, tarven::IDC_BTN_NEXT), Qt::LeftButton);
    tarven::CTarvenDBFRepairDlg* save = preview->RepairDlg();
    QVERIFY(save);
    ChooseHelp(save);
    QCOMPARE(theApp().HelpWindow(), help.data());
    QCOMPARE(FileName(help->CurrentPage()), QString("save_page.html"));
    // Back is enabled because the page moved from preview_page.html to save_page.html within one
    // history.
    QVERIFY(help->BackButton()->isEnabled());

    // Counts top-level widgets that are help windows; exactly one must exist after three Helps.
    int helpWindows = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        helpWindows += qobject_cast<CHelpWindow*>(window) != nullptr;
    QCOMPARE(helpWindows, 1);
    QVERIFY(messages.Shown().empty());
}

// Only an existing page inside the help folder is shown as itself. A parent-relative path, an
// absolute path, a web address and the folder itself all fall back to index.html.
void HelpWindowTest::emptyOrUnknownTopicShowsTheStartPage_data() {
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << ""
                           << "index.html";
    QTest::newRow("a page of the help") << "donor_table.html"
                                        << "donor_table.html";
    QTest::newRow("no such page") << "nothing_here.html"
                                  << "index.html";
    QTest::newRow("a file out of the folder") << "../HelpWindowTest"
                                              << "index.html";
    QTest::newRow("an absolute path") << "/etc/hostname"
                                      << "index.html";
    QTest::newRow("an address") << "https://example.com/save_page.html"
                                << "index.html";
    QTest::newRow("a folder") << "."
                              << "index.html";
}

void HelpWindowTest::emptyOrUnknownTopicShowsTheStartPage() {
    QFETCH(QString, topic);
    QFETCH(QString, shown);
    MessageRecorder messages;
    // Let the page move first, so the start page is a change too.
    theApp().ShowHelpFile("messages.html");
    theApp().ShowHelpFile(topic);
    CHelpWindow* help = theApp().HelpWindow();
    QVERIFY(help && help->isVisible());
    // The whole URL is compared, so the start page must come without a fragment. The non-empty
    // text shows that the page really loaded.
    QCOMPARE(help->CurrentPage(), QUrl::fromLocalFile(QDir(HelpBesideThisProgram()).filePath(shown)));
    QVERIFY(!help->Page()->toPlainText().trimmed().isEmpty());
    QVERIFY(messages.Shown().empty());
}

void HelpWindowTest::everyEntryOfTheHelpOpensAPage() {
    // The help as shipped: its contents list the start page and the three
    // wizard pages, and every entry there and in the index names a page that exists.
    theApp().ShowHelpFile();
    CHelpWindow* help = theApp().HelpWindow();
    QTreeWidget* contents = help->Contents();
    QCOMPARE(contents->topLevelItemCount(), 1);
    QStringList pages;
    // The iterator walks every item depth first, nested ones included.
    for (QTreeWidgetItemIterator it(contents); *it; ++it)
        pages.append(FileName((*it)->data(0, Qt::UserRole).toUrl()));
    for (const char* page : {"index.html", "source_page.html", "preview_page.html", "save_page.html"})
        QVERIFY2(pages.contains(page), page);

    // Every contents item and index entry goes into targets, so in the shipped help each must name
    // an existing file: a contents heading without a page would fail the isFile check.
    QVERIFY(help->Index()->count() > 0);
    std::vector<QUrl> targets;
    for (QTreeWidgetItemIterator it(contents); *it; ++it)
        targets.push_back((*it)->data(0, Qt::UserRole).toUrl());
    for (int row = 0; row < help->Index()->count(); ++row)
        targets.push_back(help->Index()->item(row)->data(Qt::UserRole).toUrl());
    for (const QUrl& target : targets) {
        QVERIFY2(QFileInfo(target.toLocalFile()).isFile(), qPrintable(target.toString()));
        // The anchor check is textual: id="..." or name="..." with double quotes only.
        if (target.hasFragment()) {
            // An anchor the page really has.
            QFile file(target.toLocalFile());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray html = file.readAll();
            const QByteArray id = target.fragment().toUtf8();
            QVERIFY2(html.contains("id=\"" + id + "\"") || html.contains("name=\"" + id + "\""),
                     qPrintable(target.toString()));
        }
    }
}

void HelpWindowTest::contentsAndIndexAreReadFromTheSitemaps() {
    auto fixture = FixtureHelp();
    const QString folder = QString::fromStdString(fixture->Path().string());
    // A window of its own on the fixture folder, not the application's shared one. ShowTopic with
    // an empty topic loads the start page and the sitemaps.
    CHelpWindow help(folder);
    help.ShowTopic(QString());

    QTreeWidget* contents = help.Contents();
    QCOMPARE(contents->topLevelItemCount(), 2);
    QTreeWidgetItem* start = contents->topLevelItem(0);
    QCOMPARE(start->text(0), QString("Start"));
    QCOMPARE(Texts(start), QStringList({"Chapter"}));
    QCOMPARE(Texts(start->child(0)), QStringList({"One & only", "Two"}));
    QCOMPARE(contents->topLevelItem(1)->text(0), QString("Last"));
    QVERIFY(start->child(0)->isExpanded());

    // Index rows in order are 0 "Memo fields", 1 its sub-keyword, 2 "General (OLE) fields" and 3
    // "Stop"; the clicks below go by these row numbers.
    QCOMPARE(VisibleEntries(help.Index()),
             QStringList({"Memo fields", "Memo fields, dBASE IV", "General (OLE) fields", "Stop"}));

    // Clicking an entry shows its page, in a sub-folder too.
    Click(contents, contents->indexFromItem(start->child(0)->child(1)));
    QCOMPARE(help.CurrentPage(), QUrl::fromLocalFile(folder + "/sub/two.html"));
    QVERIFY(help.Page()->toPlainText().contains("Two"));
    // A heading without a page leaves the page as it is.
    Click(contents, contents->indexFromItem(start->child(0)));
    QCOMPARE(help.CurrentPage(), QUrl::fromLocalFile(folder + "/sub/two.html"));
    // A keyword with several topics opens its first.
    Click(help.Index(), help.Index()->model()->index(2, 0));
    QCOMPARE(help.CurrentPage(), QUrl::fromLocalFile(folder + "/sub/two.html"));
    Click(help.Index(), help.Index()->model()->index(0, 0));
    // one.html is the Local of both "One & only" and "Last", and the check below expects the
    // earlier of the two in the tree to be selected.
    QCOMPARE(help.CurrentPage(), QUrl::fromLocalFile(folder + "/one.html"));
    // The contents follow the page on show, however it was reached.
    QCOMPARE(contents->currentItem()->text(0), QString("One & only"));

    // Chosen with the keyboard: Enter on the current entry.
    contents->setFocus();
    // The current item is set without a click, so only Return opens index.html.
    contents->setCurrentItem(start);
    QTest::keyClick(contents, Qt::Key_Return);
    QCOMPARE(help.CurrentPage(), QUrl::fromLocalFile(folder + "/index.html"));
}

void HelpWindowTest::indexNarrowsAsTheUserTypes() {
    auto fixture = FixtureHelp();
    const QString folder = QString::fromStdString(fixture->Path().string());
    CHelpWindow help(folder);
    help.ShowTopic(QString());
    QLineEdit* filter = help.IndexFilter();
    QListWidget* index = help.Index();

    // "ME" matches in any case. The sub-keyword stays visible because its shown text begins with
    // "Memo".
    QTest::keyClicks(filter, "ME");
    QCOMPARE(VisibleEntries(index), QStringList({"Memo fields", "Memo fields, dBASE IV"}));
    // keyClicks appends, so the filter now reads "MEmo f", which still matches both Memo rows.
    QTest::keyClicks(filter, "mo f");
    QCOMPARE(VisibleEntries(index), QStringList({"Memo fields", "Memo fields, dBASE IV"}));
    filter->clear();
    QTest::keyClicks(filter, "ole");  // anywhere in the keyword, in any case
    QCOMPARE(VisibleEntries(index), QStringList({"General (OLE) fields"}));
    // Typing only narrows; Enter opens the first keyword left.
    QCOMPARE(FileName(help.CurrentPage()), QString("index.html"));
    // Only "General (OLE) fields" is left, and its first topic is sub/two.html.
    QTest::keyClick(filter, Qt::Key_Return);
    QCOMPARE(help.CurrentPage(), QUrl::fromLocalFile(folder + "/sub/two.html"));

    filter->clear();
    QTest::keyClicks(filter, "zzz");
    QVERIFY(VisibleEntries(index).isEmpty());
    QTest::keyClick(filter, Qt::Key_Return);  // nothing to open
    QCOMPARE(help.CurrentPage(), QUrl::fromLocalFile(folder + "/sub/two.html"));
    filter->clear();
    // Clearing the filter shows all four entries again.
    QCOMPARE(VisibleEntries(index).size(), 4);
}

void HelpWindowTest::linksBackForwardAndHome() {
    auto fixture = FixtureHelp();
    const QString folder = QString::fromStdString(fixture->Path().string());
    CHelpWindow help(folder);
    // The window is given a size so the links are laid out where the clicks can reach them.
    help.resize(900, 600);
    help.ShowTopic(QString());
    QTextBrowser* page = help.Page();
    // A fresh window has no history, so both buttons start disabled.
    QVERIFY(!help.BackButton()->isEnabled());
    QVERIFY(!help.ForwardButton()->isEnabled());

    ClickLink(page, "page one");
    QCOMPARE(help.CurrentPage(), QUrl::fromLocalFile(folder + "/one.html"));
    ClickLink(page, "page two");  // into a sub-folder, at an anchor
    QCOMPARE(help.CurrentPage(), PageUrl(folder + "/sub/two.html", "end"));
    ClickLink(page, "the start");  // and out of it again
    QCOMPARE(help.CurrentPage(), QUrl::fromLocalFile(folder + "/index.html"));

    QTest::mouseClick(help.BackButton(), Qt::LeftButton);
    // The fragment is ignored, so the check holds whether or not the history kept "#end".
    QCOMPARE(help.CurrentPage().adjusted(QUrl::RemoveFragment),
             QUrl::fromLocalFile(folder + "/sub/two.html"));
    QTest::mouseClick(help.BackButton(), Qt::LeftButton);
    QCOMPARE(help.CurrentPage(), QUrl::fromLocalFile(folder + "/one.html"));
    QVERIFY(help.ForwardButton()->isEnabled());
    QTest::mouseClick(help.ForwardButton(), Qt::LeftButton);
    QCOMPARE(help.CurrentPage().adjusted(QUrl::RemoveFragment),
             QUrl::fromLocalFile(folder + "/sub/two.html"));
    // Home counts as a new step: Forward is cleared and Back stays enabled.
    QTest::mouseClick(help.HomeButton(), Qt::LeftButton);
    QCOMPARE(help.CurrentPage(), QUrl::fromLocalFile(folder + "/index.html"));
    QVERIFY(!help.ForwardButton()->isEnabled());
    QVERIFY(help.BackButton()->isEnabled());
}

void HelpWindowTest::helpWindowLeavesTheWizardWorkingAndIsReadable() {
    MessageRecorder messages;
    tarven::CTarvenDBFRecoveryDlgProjDlg source;
    source.Create();
    source.show();
    ChooseHelp(&source);
    CHelpWindow* help = theApp().HelpWindow();
    QVERIFY(help->isVisible());
    // A window of its own, beside the wizard rather than over it.
    QVERIFY(help->isWindow());
    QVERIFY(!help->parentWidget());
    QVERIFY(!help->isModal());
    QVERIFY(!QApplication::activeModalWidget());

    // The wizard goes on working while the help is open.
    QTest::mouseClick(Control<QToolButton>(&source, tarven::IDC_BTN_NEXT), Qt::LeftButton);
    // The recorder answers the box, so the click returns. The message shows the page handled Next
    // while the help stayed open.
    QCOMPARE(messages.Texts(), QStringList({"Please select valid file path to continue the process."}));
    QVERIFY(help->isVisible());

    // The page keeps the help's own look (its banner), in light text and
    // links on dark ground, as everywhere in the program.
    theApp().ShowHelpFile("source_page.html");
    QTextDocument* document = help->Page()->document();
    // The first block is the banner; a background brush on it shows that the help's style sheet
    // was applied.
    QVERIFY2(document->begin().blockFormat().background().style() != Qt::NoBrush,
             "the help's style sheet is not applied");
    // The page ground is the root frame's background, or the palette's Base colour if the frame
    // has none; a lightness below 0.3 counts as dark.
    const QBrush pageBrush = document->rootFrame()->frameFormat().background();
    const QColor page =
        pageBrush.style() == Qt::NoBrush ? help->Page()->palette().color(QPalette::Base) : pageBrush.color();
    QVERIFY2(page.lightnessF() < 0.3, qPrintable(page.name()));
    // For each non-blank fragment, the ground is its own background, else its block's, else the
    // page's. The ink is its foreground, else the palette's Text colour. Each pair must reach
    // 4.5:1; white on black, at 21, passes.
    bool sawText = false, sawLink = false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (it.fragment().text().trimmed().isEmpty())
                continue;
            QColor ground = page;
            if (format.background().style() != Qt::NoBrush)
                ground = format.background().color();
            else if (block.blockFormat().background().style() != Qt::NoBrush)
                ground = block.blockFormat().background().color();
            const QColor ink = format.foreground().style() == Qt::NoBrush
                                   ? help->Page()->palette().color(QPalette::Text)
                                   : format.foreground().color();
            QVERIFY2(Contrast(ink, ground) >= 4.5,
                     qPrintable(it.fragment().text() + ": " + ink.name() + " on " + ground.name()));
            (format.isAnchor() ? sawLink : sawText) = true;
        }
    }
    // Both flags must be set, so the loop cannot pass just by finding no text or no link.
    QVERIFY(sawText);
    QVERIFY(sawLink);

    // Closing it ends nothing: the wizard stays, no quit was asked for.
    const int quits = theApp().QuitRequests();
    QTest::keyClick(help, Qt::Key_Escape);
    QVERIFY(!help->isVisible());
    QVERIFY(source.isVisible());
    QCOMPARE(theApp().QuitRequests(), quits);
    QVERIFY(help->close());  // the window manager's close is as harmless
}

void HelpWindowTest::withoutTheHtmlHelp_data() {
    // compiledHelp writes a .chm beside the program, desktopOpensIt installs a UrlRecorder, and
    // htmlHelp adds help/index.html. opened and missing are the expected outcomes. The last row
    // shows the HTML help winning over the compiled file.
    QTest::addColumn<bool>("compiledHelp");
    QTest::addColumn<bool>("desktopOpensIt");
    QTest::addColumn<bool>("htmlHelp");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("missing");
    QTest::newRow("nothing beside the program") << false << true << false << false << true;
    QTest::newRow("compiled help, opened by the desktop") << true << true << false << true << false;
    QTest::newRow("compiled help nothing can open") << true << false << false << false << true;
    QTest::newRow("HTML help comes first") << true << true << true << false << false;
}

void HelpWindowTest::withoutTheHtmlHelp() {
    QFETCH(bool, compiledHelp);
    QFETCH(bool, desktopOpensIt);
    QFETCH(bool, htmlHelp);
    QFETCH(bool, opened);
    QFETCH(bool, missing);
    MessageRecorder messages;
    // With no recorder, nothing can open the compiled file, and the opened addresses go unchecked.
    std::unique_ptr<UrlRecorder> urls = desktopOpensIt ? std::make_unique<UrlRecorder>() : nullptr;
    TempDir program;
    const QString folder = QString::fromStdString(program.Path().string());
    if (compiledHelp)
        program.Write("Tarvenholtix DBF Repair.chm", Bytes{'I', 'T', 'S', 'F'});
    if (htmlHelp)
        WriteText(program, "help/index.html", "<p>Start</p>");
    // A help folder without a start page is no help.
    WriteText(program, "help/save_page.html", "<p>Save</p>");
    // The working folder is never looked at.
    const QString before = QDir::currentPath();
    // The working folder is moved to the one that holds this program's complete "help", so reading
    // from it would change the outcome. It is restored before any check, so a failing check does
    // not leave it moved.
    QDir::setCurrent(HelpBesideThisProgram() + "/..");

    theApp().ShowHelpFrom(folder, "save_page.html");
    QDir::setCurrent(before);

    if (missing) {
        // The missing-help notice belongs to no window and uses the Information icon.
        QCOMPARE(messages.Texts(), QStringList({tarven::kHelpMissingMessage}));
        QCOMPARE(messages.Shown().front().owner, nullptr);
        QCOMPARE(messages.Shown().front().icon, QMessageBox::Information);
    } else {
        QVERIFY(messages.Shown().empty());
    }
    if (urls)
        QCOMPARE(urls->Opened(),
                 opened ? QList<QUrl>({QUrl::fromLocalFile(folder + "/Tarvenholtix DBF Repair.chm")})
                        : QList<QUrl>());
    CHelpWindow* help = theApp().HelpWindow();
    const bool helpShown = help && help->isVisible();
    // A cleanup may have left a hidden help window behind, so visibility, not existence, is
    // compared.
    QCOMPARE(helpShown, htmlHelp);
    if (htmlHelp)
        QCOMPARE(help->CurrentPage(), QUrl::fromLocalFile(folder + "/help/save_page.html"));
}

// Defines main, which builds the test object and hands it to RunGuiTest.
GUI_TEST_MAIN(HelpWindowTest)
#include "HelpWindowTest.moc"
