// What every page's frame does, shown on the source page and the About box:
// the Help menu, the title-bar buttons and dragging.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "CTarvenAboutDlg.h"
#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRecoveryDlgProjDlg.h"
#include "CTarvenDBFRepairDlg.h"
#include "GuiTestSupport.h"
#include "MenuButton.h"
#include "TitleBarButton.h"

using namespace gui_test;
using tarven::CTarvenDBFRecoveryDlgProjDlg;
using tarven::theApp;

namespace {

// Creates a source page, places it at (100, 80) so the drag and geometry checks start from a known
// position, and shows it. The caller owns the page.
std::unique_ptr<CTarvenDBFRecoveryDlgProjDlg> ShownSourcePage() {
    auto page = std::make_unique<CTarvenDBFRecoveryDlgProjDlg>();
    page->Create();
    page->move(100, 80);
    page->show();
    return page;
}

tarven::CMenuButton* HelpButton(QWidget* page) {
    return Control<tarven::CMenuButton>(page, tarven::IDC_BTN_HELP);
}

// The controls Tab reaches, in the order it reaches them, by their ids.
QStringList TabOrder(QWidget* page) {
    QStringList order;
    QWidget* widget = page;
    // Follows the focus chain from the page until it comes back round. Only widgets of the page's
    // own window that take Tab focus, are visible within the page and are enabled are kept. Hidden
    // or disabled controls and controls of child windows therefore drop out.
    while ((widget = widget->nextInFocusChain()) != page) {
        if (widget->window() == page && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(page) &&
            widget->isEnabled())
            order << widget->objectName();
    }
    return order;
}

// Names for screen readers: a control of the page (they carry their ids as
// object names) without visible text must carry one.
QStringList ControlsWithoutName(QWidget* page) {
    QStringList unnamed;
    // A button counts as unnamed only if it has an id as its object name, shows no text and has no
    // accessible name.
    for (QAbstractButton* button : page->findChildren<QAbstractButton*>())
        if (button->window() == page && !button->objectName().isEmpty() && button->text().isEmpty() &&
            button->accessibleName().isEmpty())
            unnamed << button->objectName();
    for (QLineEdit* edit : page->findChildren<QLineEdit*>())
        if (edit->accessibleName().isEmpty())
            unnamed << edit->objectName();
    return unnamed;
}

QString HelpFilePath() {
    // Always beside the executable, from applicationDirPath, never relative to the working folder.
    return QDir(QCoreApplication::applicationDirPath()).filePath("Tarvenholtix DBF Repair.chm");
}

}  // namespace

class WizardFrameTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void helpMenuOpensBelowTheButton();
    void helpMenuDismissedDoesNothing();
    void enterOnTheHelpButtonOpensTheMenu();
    void aboutBoxIgnoresEnterAndEscapeAndClosesOnOk();
    void helpIsFoundBesideTheExecutableOnly();
    void titleBarButtonsMinimizeAndClose();
    void titleBarButtonsShowTheirHoverPicture();
    void pageIsDraggedByItsBackgroundNotByItsButtons();
    void aboutBoxIsDraggedByItsPicture();
    void tabFollowsEachPagesOrderAndEveryControlHasAName();
};

void WizardFrameTest::init() {
    // Each test starts with no help file beside the program, so choosing Help reports the file as
    // missing.
    QFile::remove(HelpFilePath());
}

void WizardFrameTest::helpMenuOpensBelowTheButton() {
    auto page = ShownSourcePage();
    tarven::CMenuButton* help = HelpButton(page.get());
    QCOMPARE(help->text(), QString("Help"));
    QCOMPARE(help->toolTip(), QString("Help for Tarvenholtix DBF Recovery"));
    QTest::mouseClick(help, Qt::LeftButton);
    QMenu* menu = help->Menu();
    QTRY_VERIFY(menu->isVisible());
    // The menu opens at the button's bottom-left corner in screen coordinates, that is, (0,
    // height) mapped to global.
    QCOMPARE(menu->pos(), help->mapToGlobal(QPoint(0, help->height())));
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(0)->text(), QString("Help"));
    QCOMPARE(menu->actions().at(0)->data().toInt(), tarven::ID_MENU_HELP);
    QCOMPARE(menu->actions().at(1)->text(), QString("About"));
    QCOMPARE(menu->actions().at(1)->data().toInt(), tarven::ID_MENU_ABOUT);

    // Choosing "Help" with the keyboard: no help file beside this program.
    MessageRecorder messages;
    // With nothing highlighted yet, Down selects the first action, "Help", and Return triggers it.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    // QTRY waits because the message may come only after the menu has closed.
    QTRY_COMPARE(messages.Texts(), QStringList({tarven::kHelpMissingMessage}));
    QCOMPARE(messages.Shown().front().owner, nullptr);
    QCOMPARE(messages.Shown().front().icon, QMessageBox::Information);
    // MenuResult keeps the data id of the chosen action. It is 0 when the menu is dismissed, as
    // the next test shows.
    QCOMPARE(help->MenuResult(), tarven::ID_MENU_HELP);
}

void WizardFrameTest::helpMenuDismissedDoesNothing() {
    MessageRecorder messages;
    auto page = ShownSourcePage();
    tarven::CMenuButton* help = HelpButton(page.get());
    QTest::mouseClick(help, Qt::LeftButton);
    QTRY_VERIFY(help->Menu()->isVisible());
    QTest::keyClick(help->Menu(), Qt::Key_Escape);
    QTRY_VERIFY(!help->Menu()->isVisible());
    // Lets queued work from closing the menu run, so a late message box would be recorded before
    // the check.
    QCoreApplication::processEvents();
    QVERIFY(messages.Shown().empty());
    QCOMPARE(help->MenuResult(), 0);
    QVERIFY(page->isVisible());  // Escape closed the menu, not the page
}

void WizardFrameTest::enterOnTheHelpButtonOpensTheMenu() {
    auto page = ShownSourcePage();
    tarven::CMenuButton* help = HelpButton(page.get());
    help->setFocus();
    QTest::keyClick(help, Qt::Key_Return);
    QTRY_VERIFY(help->Menu()->isVisible());
    // Hidden explicitly so no open menu outlives the test.
    help->Menu()->hide();
}

void WizardFrameTest::aboutBoxIgnoresEnterAndEscapeAndClosesOnOk() {
    auto page = ShownSourcePage();
    page->activateWindow();
    bool checked = false;
    // Runs inside the About box's modal loop; the box is closed whatever the checks find.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<tarven::CTarvenAboutDlg*>(QApplication::activeModalWidget());
        auto closeIt = qScopeGuard([about] {
            if (about && about->isVisible())
                about->reject();
        });
        QVERIFY(about);
        QCOMPARE(about->size(), QSize(330, 202));
        auto* ok = Control<QToolButton>(about, tarven::IDOK);
        QVERIFY(ok);
        QCOMPARE(ok->toolTip(), QString("OK"));
        // Escape, Return and Enter go to both the box and its OK button, and none of them may
        // close it. Only a click on OK does.
        for (QWidget* target : {static_cast<QWidget*>(about), static_cast<QWidget*>(ok)})
            for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
                QTest::keyClick(target, key);
        QVERIFY(about->isVisible());
        QTest::mouseClick(ok, Qt::LeftButton);
        checked = !about->isVisible();
    });
    QTest::mouseClick(HelpButton(page.get()), Qt::LeftButton);
    QMenu* menu = HelpButton(page.get())->Menu();
    QTRY_VERIFY(menu->isVisible());
    menu->actions().at(1)->trigger();  // "About": returns when the box has closed
    QVERIFY(checked);
    // After OK no modal widget remains, so the box did not leave another dialog open.
    QVERIFY(!QApplication::activeModalWidget());
}

// A help file in the working folder is ignored and reported as missing. Once an empty file exists
// beside the executable, the second call opens it as a local-file URL and adds no message, so one
// message is shown in total.
void WizardFrameTest::helpIsFoundBesideTheExecutableOnly() {
    MessageRecorder messages;
    UrlRecorder urls;
    TempDir elsewhere;
    const QString before = QDir::currentPath();
    // A help file in the working folder is not the one beside the program.
    QDir::setCurrent(QString::fromStdString(elsewhere.Path().string()));
    elsewhere.Write("Tarvenholtix DBF Repair.chm", Bytes{1});
    theApp().ShowHelpFile();
    QCOMPARE(messages.Texts(), QStringList({tarven::kHelpMissingMessage}));
    QVERIFY(urls.Opened().isEmpty());

    QFile file(HelpFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    theApp().ShowHelpFile();
    // The working folder and the help file are restored before the final checks.
    QDir::setCurrent(before);
    QFile::remove(HelpFilePath());
    QCOMPARE(messages.Shown().size(), size_t(1));
    QCOMPARE(urls.Opened(), QList<QUrl>({QUrl::fromLocalFile(HelpFilePath())}));
}

void WizardFrameTest::titleBarButtonsMinimizeAndClose() {
    MessageRecorder messages;
    auto page = ShownSourcePage();
    auto* minimize = Control<tarven::CTitleBarButton>(page.get(), tarven::IDC_BTN_MINIMIZE);
    auto* close = Control<tarven::CTitleBarButton>(page.get(), tarven::IDC_BTN_TITLE_CLOSE);
    QCOMPARE(minimize->toolTip(), QString("Minimize the application"));
    QCOMPARE(close->toolTip(), QString("Close the application"));
    // Minimize spans x 590 to 616 and Close starts at 617 = 590 + 27. Close ends at x 643, inside
    // the source page's width of 645.
    QCOMPARE(minimize->geometry(), QRect(590, 0, 27, 23));
    QCOMPARE(close->geometry(), QRect(617, 0, 27, 23));

    // Close only asks its question, with a Question icon, and the page stays shown.
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(messages.Texts(), QStringList({"Do you want to close the application?"}));
    QCOMPARE(messages.Shown().front().icon, QMessageBox::Question);
    QVERIFY(page->isVisible());

    QTest::mouseClick(minimize, Qt::LeftButton);
    QVERIFY(page->isMinimized());
}

void WizardFrameTest::titleBarButtonsShowTheirHoverPicture() {
    auto page = ShownSourcePage();
    auto* minimize = Control<tarven::CTitleBarButton>(page.get(), tarven::IDC_BTN_MINIMIZE);
    // The button's pixels are compared before hovering, while hovered and after leaving. Enter and
    // Leave are sent directly so no real pointer is needed.
    const QImage normal = minimize->grab().toImage();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(minimize, &enter);
    QVERIFY(minimize->ShowsHoverIcon());
    QVERIFY(minimize->grab().toImage() != normal);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(minimize, &leave);
    QVERIFY(!minimize->ShowsHoverIcon());
    QCOMPARE(minimize->grab().toImage(), normal);
}

void WizardFrameTest::pageIsDraggedByItsBackgroundNotByItsButtons() {
    auto page = ShownSourcePage();
    const QPoint start = page->pos();
    // The first QLabel child is taken as the header and is expected to hold the 645 × 65 picture.
    auto* header = page->findChildren<QLabel*>().value(0);
    QVERIFY(header && header->pixmap().size() == QSize(645, 65));
    QTest::mousePress(header, Qt::LeftButton, {}, QPoint(200, 30));
    QTest::mouseMove(header, QPoint(260, 50));
    QTest::mouseRelease(header, Qt::LeftButton, {}, QPoint(260, 50));
    // Pressing at (200, 30) and releasing at (260, 50) moves the page by (60, 20), from (100, 80)
    // to (160, 100).
    QCOMPARE(page->pos(), start + QPoint(60, 20));

    const QPoint moved = page->pos();
    QToolButton* next = Control<QToolButton>(page.get(), tarven::IDC_BTN_NEXT);
    // The same drag started on the Next button must leave the page where it is.
    QTest::mousePress(next, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(next, QPoint(40, 40));
    QTest::mouseRelease(next, Qt::LeftButton, {}, QPoint(40, 40));
    QCOMPARE(page->pos(), moved);
}

// Dragging the box from (20, 20) to (50, 30) moves it by (30, 10), from (50, 50) to (80, 60).
void WizardFrameTest::aboutBoxIsDraggedByItsPicture() {
    tarven::CTarvenAboutDlg about;
    about.move(50, 50);
    about.show();
    QTest::mousePress(&about, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(&about, QPoint(50, 30));
    QTest::mouseRelease(&about, Qt::LeftButton, {}, QPoint(50, 30));
    QCOMPARE(about.pos(), QPoint(80, 60));
}

void WizardFrameTest::tabFollowsEachPagesOrderAndEveryControlHasAName() {
    MessageRecorder messages;
    TempDir dir;
    const std::string table = dir.Write("items.dbf", ItemTable(3).Build());
    auto source = ShownSourcePage();
    QCOMPARE(ControlsWithoutName(source.get()), QStringList());
    // Edit and browse, the page's buttons, then the donor's controls once the
    // box allows them, then the code page and the deep scan.
    QCOMPARE(TabOrder(source.get()),
             QStringList({"1002", "1009", "1004", "1008", "2", "1013", "1045", "1070"}));
    // Ticking the box adds two entries, "1003" and "1010", after "1013". Unticking again brings
    // back the first order before Next is clicked.
    Control<QAbstractButton>(source.get(), tarven::IDC_CHK_LOAD_SCHEMA)->click();
    QCOMPARE(TabOrder(source.get()),
             QStringList({"1002", "1009", "1004", "1008", "2", "1013", "1003", "1010", "1045", "1070"}));
    Control<QAbstractButton>(source.get(), tarven::IDC_CHK_LOAD_SCHEMA)->click();

    Control<QLineEdit>(source.get(), tarven::IDC_EDIT_SOURCE_PATH)->setText(QString::fromStdString(table));
    // Next with a valid table opens the preview, whose Tab order and names are checked once its
    // run has ended.
    Control<QAbstractButton>(source.get(), tarven::IDC_BTN_NEXT)->click();
    tarven::CTarvenDBFFilePreviewDlg* preview = source->PreviewDlg();
    QVERIFY(WaitForRunEnd(preview));
    QCOMPARE(ControlsWithoutName(preview), QStringList());
    QCOMPARE(TabOrder(preview), QStringList({"1015", "1004", "1046", "1010", "1008", "2"}));

    Control<QAbstractButton>(preview, tarven::IDC_BTN_NEXT)->click();
    QWidget* save = preview->RepairDlg();
    QVERIFY(save);
    QCOMPARE(ControlsWithoutName(save), QStringList());
    // The output kind is chosen by click or by its own key, outside the Tab order.
    QCOMPARE(TabOrder(save), QStringList({"1016", "1011", "1060", "1004", "1031", "1010", "1034", "2"}));
    // Both output-kind controls must report the radio-button role to accessibility tools.
    for (int id : {tarven::IDC_RADIO_SAVE_AS_DBF, tarven::IDC_RADIO_SAVE_AS_MDB})
        QCOMPARE(QAccessible::queryAccessibleInterface(Control<QAbstractButton>(save, id))->role(),
                 QAccessible::RadioButton);
    QVERIFY(messages.Shown().empty());
}

GUI_TEST_MAIN(WizardFrameTest)
#include "WizardFrameTest.moc"
