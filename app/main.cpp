// tarvenholtix-dbf-repair: the wizard that salvages damaged dBASE tables.
#include "AppMutex.h"
#include "CTarvenDBFRecoveryDlgProjApp.h"

int main(int argc, char** argv) {
    // The guard comes first: its outcome is read before anything else runs.
    tarven::CreateAppMutex();
    tarven::CTarvenDBFRecoveryDlgProjApp app(argc, argv);
    app.InitInstance();
    return app.ExitInstance();
}
