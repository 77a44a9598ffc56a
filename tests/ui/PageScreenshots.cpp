// Renders the wizard's windows to PNG files, for the documentation:
//   page_screenshots OUTPUT_FOLDER TABLE [DONOR]
// source.png (TABLE typed in), preview-running.png (the run just begun),
// preview.png (after the run on TABLE), about.png, save.png (the save page
// with TABLE's folder as the destination).
// Run it on the offscreen platform or under Xvfb.
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <cstdio>

#include "BlackScheme.h"
#include "CTarvenAboutDlg.h"
#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRecoveryDlgProjApp.h"
#include "CTarvenDBFRecoveryDlgProjDlg.h"
#include "CTarvenDBFRepairDlg.h"
#include "ControlIds.h"

namespace {

// Pending events are processed first, so layout and painting are done before the grab. A written
// path is printed on stdout and a failure on stderr; false makes main return 1.
bool Save(QWidget& window, const QDir& folder, const QString& name) {
    QCoreApplication::processEvents();
    const QString path = folder.filePath(name);
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "page_screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarven;
    CTarvenDBFRecoveryDlgProjApp app(argc, argv);
    // Exit code 2 marks bad arguments; every later failure returns 1.
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: page_screenshots OUTPUT_FOLDER TABLE [DONOR]\n");
        return 2;
    }
    ApplyBlackScheme(app);
    app.setQuitOnLastWindowClosed(false);
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString table = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    if (!folder.exists() || !QFileInfo::exists(table)) {
        std::fprintf(stderr, "page_screenshots: no such folder or table\n");
        return 2;
    }

    CTarvenDBFRecoveryDlgProjDlg source;
    source.Create();
    source.show();
    source.findChild<QLineEdit*>(ControlName(IDC_EDIT_SOURCE_PATH))->setText(table);
    if (argc == 4) {
        // With a donor, the load-schema box is ticked before the donor's absolute path is typed
        // into the schema field.
        source.findChild<QCheckBox*>(ControlName(IDC_CHK_LOAD_SCHEMA))->click();
        source.findChild<QLineEdit*>(ControlName(IDC_EDIT_SCHEMA_PATH))
            ->setText(QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath());
    }
    if (!Save(source, folder, QStringLiteral("source.png")))
        return 1;

    // Next opens the preview page; without one there is nothing to render, and the program returns
    // 1.
    source.findChild<QToolButton*>(ControlName(IDC_BTN_NEXT))->click();
    CTarvenDBFFilePreviewDlg* preview = source.PreviewDlg();
    if (!preview)
        return 1;
    // Grabbed without letting the run hand anything over: the running state.
    if (!preview->grab().save(folder.filePath(QStringLiteral("preview-running.png"))))
        return 1;
    std::printf("%s\n", qPrintable(folder.filePath(QStringLiteral("preview-running.png"))));
    // The run may already be over, so the program waits only while it is active, for at most
    // 120000 ms. QSignalSpy::wait runs the event loop, which lets the run's rows reach the grid.
    if (preview->IsRunActive()) {
        QSignalSpy ended(preview, &CTarvenDBFFilePreviewDlg::runEnded);
        if (!ended.wait(120000)) {
            std::fprintf(stderr, "page_screenshots: the run did not end\n");
            return 1;
        }
    }
    if (!Save(*preview, folder, QStringLiteral("preview.png")))
        return 1;

    {
        // Inside a block, so the about box is gone before the save page is shown.
        CTarvenAboutDlg about(preview);
        about.show();
        if (!Save(about, folder, QStringLiteral("about.png")))
            return 1;
    }

    preview->findChild<QToolButton*>(ControlName(IDC_BTN_NEXT))->click();
    CTarvenDBFRepairDlg* save = preview->RepairDlg();
    if (!save)
        return 1;
    // The table's own folder becomes the destination shown in save.png.
    save->findChild<QLineEdit*>(ControlName(IDC_EDIT_DESTINATION))->setText(QFileInfo(table).absolutePath());
    return Save(*save, folder, QStringLiteral("save.png")) ? 0 : 1;
}
