/*
 * The frame shared by the wizard pages: header picture, title-bar minimize and close buttons, a
 * Help menu button and a Close button. Create calls the page's CreateControls, which must build
 * these through the Create* helpers, because InitFrame then uses every one of those pointers.
 * Close requests from the buttons and from the window manager all end in OnBnClickedClose, which
 * checks the busy guard, asks, cleans up and quits. OnBnClickedStop pauses the page's run through
 * HoldRun while the stop question is open, then clears the application's running flag only if it
 * is still set.
 */
#include "WizardPage.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QUrl>

#include "Artwork.h"
#include "CTarvenDBFRecoveryDlgProjApp.h"
#include "ControlIds.h"
#include "DialogUnits.h"
#include "MessageBox.h"
#include "ProductInfo.h"

namespace tarven {

// 430 by 265 dialog units, with a taskbar entry of its own.
CWizardPage::CWizardPage(QWidget* owner) : CSkinnedDialog(owner, QSize(430, 265), true) {}

void CWizardPage::Create() {
    // A second call does nothing, so controls and event filters are never created twice.
    if (m_created)
        return;
    m_created = true;
    CreateControls();
    OnInitDialog();
    // The filter is installed last so that every control created above is watched.
    InstallKeyboardFilter();
}

void CWizardPage::ShowOverOwner() {
    // A page without an owner keeps its current position.
    if (QWidget* owner = parentWidget())
        move(owner->frameGeometry().topLeft());
    show();
    activateWindow();
}

void CWizardPage::DestroyWindow() {
    hide();
    // deleteLater defers deletion until control returns to the event loop, so a page may destroy
    // itself from inside its own handler.
    deleteLater();
}

bool CWizardPage::OnInitDialog() {
    InitFrame();
    return true;
}

bool CWizardPage::IsBusy() const {
    // The page counts as busy only while the application's running flag equals 1.
    return theApp().m_bProcessRunning.load() == 1;
}

void CWizardPage::CreateHeader() {
    m_staticHeader = new QLabel(this);
    // The header covers the full width and the top 40 dialog units, and the picture is scaled to
    // that size.
    m_staticHeader->setGeometry(DialogRect(0, 0, 430, 40));
    m_staticHeader->setPixmap(ArtworkPixmap(QStringLiteral("header"), m_staticHeader->size()));
}

CImageButton* CWizardPage::CreateButton(int id, const QString& text, const QRect& rect) {
    auto* button = new CImageButton(id, text, this);
    button->setGeometry(rect);
    return button;
}

void CWizardPage::CreateHelpButton(const QRect& rect) {
    m_menuHelp = new QMenu(QStringLiteral("Menu_Help"), this);
    m_menuHelp->setObjectName(QStringLiteral("Menu_Help"));
    m_btnHelp = new CMenuButton(IDC_BTN_HELP, QStringLiteral("Help"), this);
    m_btnHelp->setGeometry(rect);
    // The menu button reports a chosen command through commandChosen, and OnBnClickedHelp then
    // reads it back.
    connect(m_btnHelp, &CMenuButton::commandChosen, this, &CWizardPage::OnBnClickedHelp);
}

void CWizardPage::CreateCloseButton(const QRect& rect) {
    m_btnClose = CreateButton(IDC_BTN_CLOSE, QStringLiteral("Close"), rect);
    connect(m_btnClose, &QToolButton::clicked, this, &CWizardPage::OnBnClickedClose);
}

void CWizardPage::CreateTitleBarButtons() {
    m_btnMinimize = new CTitleBarButton(IDC_BTN_MINIMIZE, this);
    m_btnMinimize->setGeometry(DialogRect(393, 0, 18, 14));
    connect(m_btnMinimize, &QToolButton::clicked, this, &CWizardPage::OnBnClickedMinimize);
    m_btnTitleClose = new CTitleBarButton(IDC_BTN_TITLE_CLOSE, this);
    m_btnTitleClose->setGeometry(DialogRect(411, 0, 18, 14));
    connect(m_btnTitleClose, &QToolButton::clicked, this, &CWizardPage::OnBnClickedClose);
}

void CWizardPage::InitFrame() {
    // Each action stores its command id as data; OnBnClickedHelp compares MenuResult with these
    // ids.
    auto addCommand = [this](const char* text, int id) {
        QAction* action = m_menuHelp->addAction(QString::fromUtf8(text));
        action->setData(id);
    };
    addCommand("Help", ID_MENU_HELP);
    addCommand("About", ID_MENU_ABOUT);
    m_btnHelp->SetMenu(m_menuHelp);

    SetStandardLook(m_btnHelp, StandardButton::Help);
    SetStandardLook(m_btnClose, StandardButton::Close);

    // Icon size in pixels; the buttons themselves are sized in dialog units.
    const QSize iconSize(25, 18);
    m_btnMinimize->SetIcons(QStringLiteral("title_minimize"), QStringLiteral("title_minimize_hover"),
                            iconSize);
    m_btnMinimize->setToolTip(QStringLiteral("Minimize the application"));
    m_btnMinimize->setAccessibleName(QStringLiteral("Minimize"));
    m_btnTitleClose->SetIcons(QStringLiteral("title_close"), QStringLiteral("title_close_hover"), iconSize);
    m_btnTitleClose->setToolTip(QStringLiteral("Close the application"));
    m_btnTitleClose->setAccessibleName(QStringLiteral("Close window"));
    // Above the header picture, which they are painted over.
    m_btnMinimize->raise();
    m_btnTitleClose->raise();

    setWindowTitle(QString::fromUtf8(kProductCaption));
    setWindowIcon(ApplicationIcon());
}

void CWizardPage::SetStandardLook(CImageButton* button, StandardButton kind) {
    switch (kind) {
        case StandardButton::Help:
            button->SetImages(QStringLiteral("button_help"), QStringLiteral("button_help_hover"));
            button->setToolTip(QStringLiteral("Help for Tarvenholtix DBF Recovery"));
            break;
        case StandardButton::Close:
            button->SetImages(QStringLiteral("button_close"), QStringLiteral("button_close_hover"));
            button->setToolTip(QStringLiteral("Close the application"));
            break;
        case StandardButton::Next:
            button->SetImages(QStringLiteral("button_next"), QStringLiteral("button_next_hover"));
            button->setToolTip(QStringLiteral("Click next button to continue the application"));
            break;
        case StandardButton::Back:
            button->SetImages(QStringLiteral("button_back"), QStringLiteral("button_back_hover"));
            button->setToolTip(QStringLiteral("Click back button to get on the previous page"));
            break;
        case StandardButton::Stop:
            // The page gives the tooltip.
            button->SetImages(QStringLiteral("button_stop"), QStringLiteral("button_stop_hover"));
            break;
    }
}

void CWizardPage::OnBnClickedHelp() {
    // Any other result, such as a dismissed menu, does nothing.
    switch (m_btnHelp->MenuResult()) {
        case ID_MENU_HELP:
            theApp().ShowHelpFile(HelpTopic());
            break;
        case ID_MENU_ABOUT:
            theApp().ShowAboutBox();
            break;
        default:
            break;
    }
}

void CWizardPage::OnBnClickedClose() {
    const QString busyText = BusyText();
    // A page whose BusyText is empty is never refused, even while a run is going on.
    if (!busyText.isEmpty() && IsBusy()) {
        ShowMessage(this, busyText, MessageKind::Notice);
        return;
    }
    if (!AskYesNo(this, QString::fromUtf8(kCloseQuestion), MessageKind::Question))
        return;
    // Order: the page cleans up, then the web page opens, then the application is asked to quit.
    OnCloseConfirmed();
    OpenProductWebPage();
    theApp().PostQuitMessage();
}

QString ProductWebPage() {
    return QStringLiteral(TARVEN_PRODUCT_WEB_PAGE);
}

void CWizardPage::OpenProductWebPage() {
    // Only an address the build names: the program never sends its users to
    // a page the project does not control.
    const QString address = ProductWebPage();
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl(address));
}

void CWizardPage::OnBnClickedMinimize() {
    showMinimized();
}

void CWizardPage::OnBnClickedStop() {
    dbf::ProcessRunningFlag& processRunning = theApp().m_bProcessRunning;
    // Nothing happens unless a run is going on.
    if (processRunning.load() != 1)
        return;
    // The run holds still until the answer, so that it cannot finish (and
    // replace files) beneath the question.
    HoldRun(true);
    // m_stopQuestion points at the open box, so a run that ends can close it; ShowMessage returns
    // once it is closed.
    const bool stop = ShowMessage(this, QString::fromUtf8(kStopQuestion), MessageKind::StopQuestion,
                                  &m_stopQuestion) == QMessageBox::Yes;
    m_stopQuestion.clear();
    // A run past the point where it could stop may have ended while the
    // question was open (and closed it); then there is nothing to stop.
    int expected = 1;
    // compare_exchange_strong sets the flag to 0 only if it still holds 1. Example: after Yes with
    // the flag at 1 it becomes 0; if the run already ended, the flag is left as it is.
    if (stop)
        processRunning.compare_exchange_strong(expected, 0);
    // The hold is lifted only after the stop request is set, so the resumed run sees it.
    HoldRun(false);
    OnStopQuestionClosed();
}

void CWizardPage::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open; if the user confirms, OnBnClickedClose ends the
    // application itself.
    event->ignore();
    OnBnClickedClose();
}

}  // namespace tarven
