#include "CTarvenDBFRecoveryDlgProjApp.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include "AppMutex.h"
#include "Artwork.h"
#include "BlackScheme.h"
#include "CTarvenAboutDlg.h"
#include "CTarvenDBFRecoveryDlgProjDlg.h"
#include "MessageBox.h"
#include "ProductInfo.h"

namespace tarven {

CTarvenDBFRecoveryDlgProjApp::CTarvenDBFRecoveryDlgProjApp(int& argc, char** argv)
    : QApplication(argc, argv) {
    m_bProcessRunning = 0;
}

CTarvenDBFRecoveryDlgProjApp::~CTarvenDBFRecoveryDlgProjApp() = default;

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

    if (g_dwAppMutexError == kErrorAlreadyExists) {
        ShowMessage(nullptr, QString::fromUtf8(kAnotherCopyMessage), MessageKind::Notice);
        return false;
    }

    CTarvenDBFRecoveryDlgProjDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}

int CTarvenDBFRecoveryDlgProjApp::ExitInstance() {
    return 0;
}

void CTarvenDBFRecoveryDlgProjApp::ShowHelpFile(const QString& /*topic*/) {
    // Beside the executable, wherever the program was started from.
    const QString path = QDir(applicationDirPath()).filePath(QString::fromUtf8(kHelpFileName));
    if (!QFileInfo::exists(path)) {
        ShowMessage(nullptr, QString::fromUtf8(kHelpMissingMessage), MessageKind::Notice);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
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
