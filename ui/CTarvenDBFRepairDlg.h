// The save page, opened by the preview page's Next: the user picks a
// destination folder and the kind of output, and Save writes the recovered
// table there on a worker thread (CSaveRun), reading it again through the
// page's own engine. Stop ends a write early; Back returns to the preview
// page, Home to the source page.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <memory>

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

private:
    // Refuses with the busy text while a process runs; true when refused.
    bool RefuseWhenBusy();
    void EnterWritingState();
    void ResetAfterSave();
    void OnReplaceQuestion(const QStringList& existingFiles);
    void OnProgressMoved(qint64 records, qint64 total, int pass, int passes);
    void OnSaveFinished(int status, const QString& message, qint64 records);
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

    std::unique_ptr<CSaveRun> m_pRun;
    QThread* m_pThread = nullptr;                 // the worker, until its end has been taken
    static constexpr int kProgressSteps = 10000;  // the bar's range
};

inline constexpr const char* kSaveBusyText = "Please wait while process is running.";
inline constexpr const char* kBrowseFolderTitle = "Select location to select file(s).";
inline constexpr const char* kReplaceQuestionSuffix = " already exists. Do you want to replace it?";

// A folder chosen in the browser as the destination edit takes it: white
// space trimmed from both ends; empty when the result is not an existing folder.
QString AcceptedFolder(const QString& chosen);

// The status line while a save runs: "N of M records saved....", and for a
// save in two passes which pass runs.
QString SaveProgressText(const output::SaveProgress& progress);

}  // namespace tarven
