// The application object: start-up and shutdown, and the state every page
// shares (the busy flag and the two table paths).
#pragma once

#include <QApplication>
#include <QDialog>
#include <QString>

#include "Dbf_Connection.h"

namespace tarven {

class CTarvenDBFRecoveryDlgProjDlg;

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
    void ShowAboutBox();

    // Ends the source page's modal run, and with it the program, once the
    // current handler has returned.
    void PostQuitMessage();
    // How often the quit was asked for.
    int QuitRequests() const { return m_nQuitRequests; }

    // 1 while a recovery run is in progress; writing 0 asks it to stop.
    dbf::StopFlag m_bProcessRunning{0};
    // The damaged table, and the donor table (empty when none).
    QString m_strSourcePath;
    QString m_strSchemaPath;
    // The source page while it runs modally.
    CTarvenDBFRecoveryDlgProjDlg* m_pMainWnd = nullptr;

private:
    int m_nQuitRequests = 0;
};

// The application object; it must exist.
CTarvenDBFRecoveryDlgProjApp& theApp();

inline constexpr const char* kAnotherCopyMessage = "Another instance of application is already running";
inline constexpr const char* kHelpMissingMessage =
    "Tarvenholtix DBF Repair help file not found, please re-install the software.";

}  // namespace tarven
