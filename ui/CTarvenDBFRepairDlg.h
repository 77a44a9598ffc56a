// The save page, opened by the preview page's Next: the user picks a
// destination folder, the kind of output and whether deleted records are
// left out, and Save writes the recovered table there on a worker thread
// (CSaveRun), reading it again through the page's own engine; its end message
// adds the source's warnings. After a preview ended by Stop, a note says that
// the save reads the whole table all the same. Stop ends a write early; Back
// returns to the preview page, Home to the source page.
#pragma once

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <memory>
#include <optional>
#include <utility>

#include "Dbf_CodePage.h"
#include "Dbf_Connection.h"
#include "SaveRequest.h"
#include "WizardPage.h"

class QThread;

namespace tarven {

class CSaveRun;
class CTarvenDBFFilePreviewDlg;

class CTarvenDBFRepairDlg : public CWizardPage {
    Q_OBJECT
public:
    // owner: the preview page.
    explicit CTarvenDBFRepairDlg(CTarvenDBFFilePreviewDlg* owner);
    // Stops a write still going and waits for its thread: the engine is
    // never used after the page is gone.
    ~CTarvenDBFRepairDlg() override;

    void OnBnClickedBack();
    void OnBnClickedHome();
    void OnBnClickedBrowse();
    void OnBnClickedSave();
    void OnBnClickedSaveAsDbf();
    void OnBnClickedSaveAsMdb();

    CTarvenDBFFilePreviewDlg* PreviewDlg() const;
    // The save request the page's controls describe now.
    output::SaveRequest Request() const;
    // True from Save until the page has taken the write's end.
    bool IsSaveActive() const { return m_pThread != nullptr; }

signals:
    // The write has ended and the page is idle again; status: an output::SaveStatus.
    void saveEnded(int status);

protected:
    QString HelpTopic() const override { return QStringLiteral("save_page.html"); }
    void CreateControls() override;
    bool OnInitDialog() override;
    QString BusyText() const override;
    bool IsBusy() const override;
    void HoldRun(bool hold) override;
    void OnStopQuestionClosed() override;
    // The preview may have been stopped or run again since the page was last shown.
    void showEvent(QShowEvent* event) override;

private:
    // Refuses with the busy text while a process runs; true when refused.
    bool RefuseWhenBusy();
    void EnterWritingState();
    void ResetAfterSave();
    void OnReplaceQuestion(const QStringList& existingFiles);
    void OnProgressMoved(qint64 records, qint64 total, int pass, int passes);
    void OnSaveFinished(int status, const QString& message, qint64 records, const QStringList& warnings);
    void ShowPreviewStoppedNote();
    void StopSaveAndWait();

    CImageButton* m_btnBrowse = nullptr;
    CImageButton* m_btnHome = nullptr;
    CImageButton* m_btnBack = nullptr;
    QLineEdit* m_editDestination = nullptr;
    QString m_strSourcePath;
    QString m_strSchemaPath;
    QString m_strCodePage;  // empty: automatic
    dbf::Dbf_Connection m_dbfConnection;
    CImageButton* m_btnSave = nullptr;
    QLabel* m_staticBusy = nullptr;
    CImageButton* m_btnStop = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_staticStatus = nullptr;
    QRadioButton* m_radioSaveAsMdb = nullptr;
    QRadioButton* m_radioSaveAsDbf = nullptr;
    QGroupBox* m_groupDestination = nullptr;
    QGroupBox* m_groupSaveAs = nullptr;
    QCheckBox* m_chkLeaveDeletedOut = nullptr;
    QLabel* m_staticPreviewStopped = nullptr;

    std::unique_ptr<CSaveRun> m_pRun;
    QThread* m_pThread = nullptr;  // the worker, until its end has been taken
    // A save that ended while the stop question was open: its message and
    // status, told once the question has gone.
    std::optional<std::pair<QString, int>> m_endBeneathStopQuestion;
    static constexpr int kProgressSteps = 10000;  // the bar's range
};

inline constexpr const char* kSaveBusyText = "Please wait while process is running.";
// Before the message of a save that ended while the stop question was open.
inline constexpr const char* kSaveEndedBeforeStop =
    "The save was already moving its files into place and could not be stopped. ";
inline constexpr const char* kBrowseFolderTitle = "Select location to select file(s).";
inline constexpr const char* kReplaceQuestionSuffix = " already exists. Do you want to replace it?";
inline constexpr const char* kLeaveDeletedOutText = "Leave deleted records out";
inline constexpr const char* kLeaveDeletedOutTip =
    "By default deleted records are kept: flagged deleted in a dBASE copy, and marked in the Deleted "
    "column of an Access database. Tick this box to save only the records that are not deleted.";
inline constexpr const char* kPreviewStoppedNote =
    "The preview was stopped before the end of the table. The save reads the whole table again, so the "
    "saved table holds every record that can be recovered, not only those shown.";
inline constexpr const char* kPreviewStoppedDescription = "Note on the stopped preview";
// At most this many of a save's warnings go into its message; the rest are counted.
inline constexpr int kWarningsShown = 10;

// The save page's own controls, beside those of ControlIds.h.
inline constexpr int IDC_CHK_LEAVE_DELETED_OUT = 1060;
inline constexpr int IDC_STATIC_PREVIEW_STOPPED = 1061;

// A folder chosen in the browser as the destination edit takes it: white
// space trimmed from both ends; empty when the result is not an existing folder.
QString AcceptedFolder(const QString& chosen);

// The status line while a save runs: "N of M records saved....", and for a
// save in two passes which pass runs.
QString SaveProgressText(const output::SaveProgress& progress);

// The message after a save: the writer's message and, when there are any,
// the warnings about what the source lost, one a line.
QString SaveEndMessage(const QString& message, const QStringList& warnings);

}  // namespace tarven
