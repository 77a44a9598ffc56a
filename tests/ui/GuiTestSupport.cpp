/*
 * Shared helpers for the wizard's UI tests. MessageRecorder takes over the program's message boxes
 * while it lives: it records each box and answers it from queued replies, or by default, so no
 * dialog blocks. UrlRecorder takes over URL opening in the same way. The remaining helpers build
 * damaged tables and row batches, wait for a preview's run, and start the test under the program's
 * own application object.
 */
#include "GuiTestSupport.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>

#include "BlackScheme.h"
#include "CTarvenDBFFilePreviewDlg.h"
#include "MessageBox.h"

namespace gui_test {

MessageRecorder::MessageRecorder() {
    // The hook answers in place of showing the box; replies are used in the order Answer queued
    // them.
    tarven::SetMessageHook([this](QMessageBox& box) -> std::optional<QMessageBox::StandardButton> {
        m_shown.push_back(
            {box.text(), box.windowTitle(), box.icon(), box.standardButtons(), box.parentWidget()});
        if (!m_replies.empty()) {
            Reply reply = std::move(m_replies.front());
            m_replies.pop_front();
            if (reply.whileShown)
                reply.whileShown();
            return reply.answer;
        }
        // Without a queued reply, a box offering Ok gets Ok, and any other box gets No.
        return box.standardButtons().testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::No;
    });
}

MessageRecorder::~MessageRecorder() {
    // An empty hook gives message boxes back to the program once the recorder is gone.
    tarven::SetMessageHook({});
}

void MessageRecorder::Answer(QMessageBox::StandardButton answer, std::function<void()> whileShown) {
    m_replies.push_back({answer, std::move(whileShown)});
}

QStringList MessageRecorder::Texts() const {
    QStringList texts;
    for (const ShownMessage& message : m_shown)
        texts.append(message.text);
    return texts;
}

UrlRecorder::UrlRecorder() {
    // URLs of these schemes go to this object's Open slot, named by string, instead of to the
    // desktop.
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "Open");
}

UrlRecorder::~UrlRecorder() {
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

Bytes DamagedItemTable(int records) {
    Bytes bytes = ItemTable(records).Build();
    // No believable header, and descriptors without names where the
    // terminator scan looks for them.
    testing_support::PutInt32(bytes, 4, 0);
    // Zeroes the first two 32-byte field descriptors, which start at offset 32.
    std::fill(bytes.begin() + 32, bytes.begin() + 32 + 2 * 32, uint8_t(0));
    return bytes;
}

std::shared_ptr<tarven::RecordBatch> RowBatch(const std::vector<std::vector<std::string>>& rows) {
    // A single arena for the whole program, shared by every batch this function makes.
    static auto arena = std::make_shared<tarven::RowArena>();
    auto batch = std::make_shared<tarven::RecordBatch>(arena);
    for (const auto& row : rows) {
        batch->BeginRow();
        for (const std::string& cell : row)
            batch->AppendCell(cell);
        batch->EndRow();
    }
    return batch;
}

bool WaitForRunEnd(QObject* previewPage, int timeoutMs) {
    auto* page = qobject_cast<tarven::CTarvenDBFFilePreviewDlg*>(previewPage);
    if (!page)
        return false;
    // A run that has already ended is reported at once, since its runEnded signal would never come
    // again.
    if (!page->IsRunActive())
        return true;
    QSignalSpy ended(page, &tarven::CTarvenDBFFilePreviewDlg::runEnded);
    return ended.wait(timeoutMs);
}

bool WaitForFirstRows(QObject* previewPage, int timeoutMs) {
    auto* page = qobject_cast<tarven::CTarvenDBFFilePreviewDlg*>(previewPage);
    if (!page)
        return false;
    QElapsedTimer clock;
    clock.start();
    while (page->Records().rowCount() == 0) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // One pass over what is posted: the run can get only a few batches ahead.
        QCoreApplication::processEvents();
        // Yields briefly between passes so the loop does not spin at full speed while the run
        // works.
        QThread::msleep(1);
    }
    return true;
}

int RunGuiTest(int argc, char** argv, QObject* test) {
    tarven::CTarvenDBFRecoveryDlgProjApp app(argc, argv);
    tarven::ApplyBlackScheme(app);
    // Stops a test from quitting the application when it closes a dialog.
    app.setQuitOnLastWindowClosed(false);
    return QTest::qExec(test, argc, argv);
}

}  // namespace gui_test
