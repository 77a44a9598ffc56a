// What the wizard's tests share: the application object as the test's
// QApplication, message boxes answered through the message hook, opened
// addresses recorded instead of launched, fixture tables, and ways to find a
// page's controls by their ids.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWidget>
#include <deque>
#include <functional>
#include <vector>

#include "CTarvenDBFRecoveryDlgProjApp.h"
#include "ControlIds.h"
#include "ItemTable.h"
#include "RecordBatch.h"
#include "TableBuilder.h"
#include "TempDir.h"

namespace gui_test {

using testing_support::Bytes;
using testing_support::ItemTable;
using testing_support::TableBuilder;
using testing_support::TempDir;

// One message box as the program built it.
struct ShownMessage {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget* owner = nullptr;
};

// Answers every message box while it lives: with the queued answers in
// order, then with OK for notices and No for questions. An action given with
// an answer runs while the box is up (the program is waiting on it).
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();

    void Answer(QMessageBox::StandardButton answer, std::function<void()> whileShown = {});
    const std::vector<ShownMessage>& Shown() const { return m_shown; }
    QStringList Texts() const;
    void Clear() { m_shown.clear(); }

private:
    struct Reply {
        QMessageBox::StandardButton answer;
        std::function<void()> whileShown;
    };
    std::vector<ShownMessage> m_shown;
    std::deque<Reply> m_replies;
};

// Records the addresses the program asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    UrlRecorder();
    ~UrlRecorder() override;
    const QList<QUrl>& Opened() const { return m_opened; }

public slots:
    void Open(const QUrl& url) { m_opened.append(url); }

private:
    QList<QUrl> m_opened;
};

template <typename T>
T* Control(const QWidget* window, int id) {
    return window->findChild<T*>(tarven::ControlName(id));
}

// Fixture tables, written into a folder of their own: the item table
// (ItemTable.h), and a copy of it whose header and field descriptors are
// beyond use (so the engine cannot settle a layout) but whose records are
// those of ItemTable.
Bytes DamagedItemTable(int records);

// Grid rows as the recovery run hands them over, one batch.
std::shared_ptr<tarven::RecordBatch> RowBatch(const std::vector<std::vector<std::string>>& rows);

// Runs until the preview page's run has ended (false after timeoutMs).
bool WaitForRunEnd(QObject* previewPage, int timeoutMs = 60000);
// Lets the page take hand-overs one turn at a time until its grid has rows,
// so a long run is still far from its end when this returns.
bool WaitForFirstRows(QObject* previewPage, int timeoutMs = 60000);

// Sets up the application object and its look, then runs the test object.
int RunGuiTest(int argc, char** argv, QObject* test);

}  // namespace gui_test

#define GUI_TEST_MAIN(TestClass)                        \
    int main(int argc, char** argv) {                   \
        TestClass test;                                 \
        return gui_test::RunGuiTest(argc, argv, &test); \
    }
