#include "CTarvenDBFRecoveryDlgProjApp.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QUrl>

#include "AppMutex.h"
#include "Artwork.h"
#include "BlackScheme.h"
#include "CTarvenAboutDlg.h"
#include "CTarvenDBFRecoveryDlgProjDlg.h"
#include "HelpWindow.h"
#include "MessageBox.h"
#include "ProductInfo.h"

namespace tarven {

CTarvenDBFRecoveryDlgProjApp::CTarvenDBFRecoveryDlgProjApp(int& argc, char** argv)
    : QApplication(argc, argv) {
    m_bProcessRunning = 0;
}

CTarvenDBFRecoveryDlgProjApp::~CTarvenDBFRecoveryDlgProjApp() {
    // Widgets must go before the application object does.
    delete m_pHelpWnd.data();
}

QStringList HelpFolders(const QString& programFolder) {
    const QDir folder(programFolder);
    // TARVEN_DATA_FROM_PROGRAM: the data folder relative to the program's, as
    // the install rules lay them out (GNUInstallDirs).
    return {folder.path(), QDir::cleanPath(folder.filePath(QStringLiteral(TARVEN_DATA_FROM_PROGRAM)))};
}

CTarvenDBFRecoveryDlgProjApp& theApp() {
    auto* app = qobject_cast<CTarvenDBFRecoveryDlgProjApp*>(QCoreApplication::instance());
    Q_ASSERT_X(app, "theApp", "the application object does not exist");
    return *app;
}

bool CTarvenDBFRecoveryDlgProjApp::InitInstance() {
    // The look first, so that even the second copy's message wears it.
    ApplyBlackScheme(*this);
    setWindowIcon(ApplicationIcon());
    // Hidden pages are not closed windows: only a confirmed Close ends the program.
    setQuitOnLastWindowClosed(false);
    // Where the toolkit would keep settings; the program stores none.
    setOrganizationName(QString::fromUtf8(kRegistryKeyName));
    // The desktop matches the windows to the installed desktop entry by it.
    setDesktopFileName(QString::fromUtf8(kDesktopFileId));

    if (g_dwAppMutexError == kErrorAlreadyExists) {
        // The user most likely lost sight of the running copy: show it to them.
        KnockOnRunningCopy();
        ShowMessage(nullptr, QString::fromUtf8(kAnotherCopyMessage), MessageKind::Notice);
        return false;
    }
    const std::unique_ptr<QSocketNotifier> knocks = ListenForLaterCopies();

    CTarvenDBFRecoveryDlgProjDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}

std::unique_ptr<QSocketNotifier> CTarvenDBFRecoveryDlgProjApp::ListenForLaterCopies() {
    if (g_hAppMutex < 0)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(g_hAppMutex, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, [this, guard = g_hAppMutex] {
        bool knocked = false;
        while (TakeKnock(guard))
            knocked = true;
        if (knocked)
            BringWindowsToFront();
    });
    return notifier;
}

void CTarvenDBFRecoveryDlgProjApp::BringWindowsToFront() {
    // The page in view (pages behind it stay hidden), then whatever box it has open.
    for (QWidget* window : topLevelWidgets()) {
        if (!qobject_cast<CWizardPage*>(window) || !window->isVisible())
            continue;
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }
    if (QWidget* modal = activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

int CTarvenDBFRecoveryDlgProjApp::ExitInstance() {
    return 0;
}

void CTarvenDBFRecoveryDlgProjApp::ShowHelpFile(const QString& topic) {
    // Beside the executable, wherever the program was started from.
    ShowHelpFrom(applicationDirPath(), topic);
}

void CTarvenDBFRecoveryDlgProjApp::ShowHelpFrom(const QString& programFolder, const QString& topic) {
    const QStringList places = HelpFolders(programFolder);
    for (const QString& place : places) {
        const QString htmlHelp = QDir(place).filePath(QString::fromUtf8(kHelpFolderName));
        if (!IsHelpFolder(htmlHelp))
            continue;
        if (m_pHelpWnd && m_pHelpWnd->Folder() != QDir(htmlHelp).absolutePath())
            delete m_pHelpWnd.data();
        if (!m_pHelpWnd)
            m_pHelpWnd = new CHelpWindow(htmlHelp);
        m_pHelpWnd->ShowTopic(topic);
        return;
    }
    // No desktop viewer for the compiled help counts as no help at all.
    for (const QString& place : places) {
        const QString compiled = QDir(place).filePath(QString::fromUtf8(kHelpFileName));
        if (QFileInfo::exists(compiled))
            if (QDesktopServices::openUrl(QUrl::fromLocalFile(compiled)))
                return;
    }
    ShowMessage(nullptr, QString::fromUtf8(kHelpMissingMessage), MessageKind::Notice);
}

CHelpWindow* CTarvenDBFRecoveryDlgProjApp::HelpWindow() const {
    return m_pHelpWnd.data();
}

void CTarvenDBFRecoveryDlgProjApp::ShowAboutBox() {
    // Modal over the page it was opened from, centred on it.
    CTarvenAboutDlg dlg(activeWindow());
    dlg.exec();
}

void CTarvenDBFRecoveryDlgProjApp::PostQuitMessage() {
    ++m_nQuitRequests;
    // Queued, like a posted message: the handler that asked finishes first.
    // Ending the main window's own loop (rather than exit()) leaves no
    // application-wide quit state behind for the clean-up that follows.
    if (m_pMainWnd)
        QMetaObject::invokeMethod(
            m_pMainWnd,
            [window = QPointer<CTarvenDBFRecoveryDlgProjDlg>(m_pMainWnd)] {
                if (window)
                    window->EndModal(0);
            },
            Qt::QueuedConnection);
}

}  // namespace tarven
