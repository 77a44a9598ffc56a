// The application object: start-up and shutdown, and the state every page
// shares (the busy flag, the two table paths and the code page).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>

class QSocketNotifier;

#include "Dbf_Connection.h"

namespace tarven {

class CTarvenDBFRecoveryDlgProjDlg;
class CHelpWindow;

class CTarvenDBFRecoveryDlgProjApp : public QApplication {
    Q_OBJECT
public:
    CTarvenDBFRecoveryDlgProjApp(int& argc, char** argv);
    ~CTarvenDBFRecoveryDlgProjApp() override;

    // Sets up the look, refuses a second copy, and otherwise runs the source
    // page modally until the program ends. Always false: the program ends
    // when it returns.
    bool InitInstance();
    // The process's exit code.
    int ExitInstance();

    // Every page's Help menu. topic: the help page of the page the user is on
    // (a file name of the help sources, e.g. "preview_page.html"); empty for the start page.
    void ShowHelpFile(const QString& topic = QString());
    // The same for a program in programFolder, its help looked for where
    // HelpFolders says: the HTML help in a "help" folder, shown in the
    // program's help window (one per program, raised and moved to the topic
    // when asked again); else the compiled help file, handed to the desktop;
    // else the message that the help is missing.
    void ShowHelpFrom(const QString& programFolder, const QString& topic);
    // The help window, once opened.
    CHelpWindow* HelpWindow() const;
    void ShowAboutBox();

    // Ends the source page's modal run, and with it the program, once the
    // current handler has returned.
    void PostQuitMessage();
    // How often the quit was asked for.
    int QuitRequests() const { return m_nQuitRequests; }

    // 1 while a recovery run is in progress; writing 0 asks it to stop.
    dbf::ProcessRunningFlag m_bProcessRunning{0};
    // The damaged table, and the donor table (empty when none).
    QString m_strSourcePath;
    QString m_strSchemaPath;
    // The table named on the command line; the source page starts with it.
    QString m_strStartTablePath;
    // The code page to read the table in, as Dbf_CodePage names it; empty
    // for the page the table declares or is guessed to use.
    QString m_strCodePage;
    // The deep scan may rebuild a layout the records contradict.
    bool m_bDeepScan = false;
    // The source page while it runs modally.
    CTarvenDBFRecoveryDlgProjDlg* m_pMainWnd = nullptr;

    // Shows the visible page (un-minimised, raised, active), as a later copy asks.
    void BringWindowsToFront();

private:
    // Takes the knocks of later copies on the single-copy guard while it lives.
    std::unique_ptr<QSocketNotifier> ListenForLaterCopies();

    int m_nQuitRequests = 0;
    // Top-level and owned here: it goes when the program ends.
    QPointer<CHelpWindow> m_pHelpWnd;
};

// The folders that may hold the help of a program in programFolder, in the
// order they are tried: programFolder itself (the build tree), then the
// program's data folder as installed, found from programFolder so that an
// installation moved elsewhere as a whole still finds it
// (<prefix>/bin -> <prefix>/share/tarvenholtix-dbf-repair).
QStringList HelpFolders(const QString& programFolder);

// The application object; it must exist.
CTarvenDBFRecoveryDlgProjApp& theApp();

inline constexpr const char* kAnotherCopyMessage = "Another instance of application is already running";
inline constexpr const char* kHelpMissingMessage =
    "Tarvenholtix DBF Repair help file not found, please re-install the software.";

}  // namespace tarven
