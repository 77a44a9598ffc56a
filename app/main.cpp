// tarvenholtix-dbf-repair: the wizard that salvages damaged dBASE tables.
#include <QDir>
#include <QFile>
#include <cstdio>
#include <string>
#include <vector>

#include "AppMutex.h"
#include "CTarvenDBFRecoveryDlgProjApp.h"
#include "ProductInfo.h"
#include "WizardArguments.h"

int main(int argc, char** argv) {
    // Before the toolkit: --help and --version must work without a display,
    // and a refused command line must not take the single-copy guard.
    const tarven::WizardArguments line =
        tarven::ParseWizardArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
        case tarven::WizardArguments::Action::ShowHelp:
            std::fputs(tarven::UsageText().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case tarven::WizardArguments::Action::ShowVersion:
            std::fputs(tarven::VersionText().c_str(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case tarven::WizardArguments::Action::UsageError:
            std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tarven::kExecutableName,
                         line.error.c_str(), tarven::kExecutableName);
            return 2;
        case tarven::WizardArguments::Action::RunWizard:
            break;
    }

    // The guard comes first: its outcome is read before anything else runs.
    tarven::CreateAppMutex();
    // The toolkit sees the program's name only: the arguments are all ours,
    // and a table named like one of its options must stay a table.
    int toolkitArgc = 1;
    tarven::CTarvenDBFRecoveryDlgProjApp app(toolkitArgc, argv);
    // Absolute, so the box says which table is meant whatever the folder the
    // program was started from.
    if (!line.tablePath.empty())
        app.m_strStartTablePath = QDir::current().absoluteFilePath(QFile::decodeName(line.tablePath.c_str()));
    app.InitInstance();
    return app.ExitInstance();
}
