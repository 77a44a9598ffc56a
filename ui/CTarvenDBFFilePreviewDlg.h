// The preview page: as soon as it is created it runs the recovery on a worker
// thread (CRecoveryRun) and fills its grid with the records read, keeping the
// status line, the record figure (with the deleted records among them) and the
// progress bar current. It offers Stop while the run lasts, and Report (the
// repair report's window), Back, Next (to the save page) and Close after it.
#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <memory>

#include "RecordGrid.h"
#include "RecordTableModel.h"
#include "RecoveryRun.h"
#include "WizardPage.h"

class QThread;

namespace tarven {

class CTarvenDBFRepairDlg;

class CTarvenDBFFilePreviewDlg : public CWizardPage {
    Q_OBJECT
public:
    // owner: the source page, which keeps this page.
    explicit CTarvenDBFFilePreviewDlg(QWidget* owner);
    // Stops a run still going and waits for its thread before anything goes.
    ~CTarvenDBFFilePreviewDlg() override;

    void OnBnClickedBack();
    void OnBnClickedNext();

    // The rows the run read: what the save page saves.
    const CRecordTableModel& Records() const { return *m_records; }
    // True from the start of the run until the page has taken its end.
    bool IsRunActive() const { return m_pThread != nullptr; }
    // The save page made by the last Next, while it lives.
    CTarvenDBFRepairDlg* RepairDlg() const;
    const QString& SourcePath() const { return m_strSourcePath; }
    const QString& SchemaPath() const { return m_strSchemaPath; }
    // The code page asked for (empty: automatic), and once the layout is
    // settled which one the run reads the text in (also the grid's
    // accessible description and the status line's tooltip).
    const QString& CodePage() const { return m_strCodePage; }
    const QString& CodePageReport() const { return m_strCodePageReport; }
    // True when Stop ended the run before it had read the whole table: the
    // save reads the whole table again, so it holds more than the grid.
    bool StoppedEarly() const { return m_bStoppedEarly; }
    // True when the run let the deep scan judge the layout; the save does as the preview did.
    bool DeepScan() const { return m_bDeepScan; }
    // What the run repaired and lost; null until the run has ended.
    const std::shared_ptr<const dbf::Dbf_RepairReport>& Report() const { return m_pReport; }

    // Opens the repair report's window, modal, over the page.
    void OnBnClickedReport();

signals:
    // The run has ended and the page shows its final state.
    void runEnded(bool completed);

protected:
    QString HelpTopic() const override { return QStringLiteral("preview_page.html"); }
    void CreateControls() override;
    bool OnInitDialog() override;
    QString BusyText() const override;
    bool IsBusy() const override;
    void OnCloseConfirmed() override;
    void HoldRun(bool hold) override;

private:
    // The part of the run that belongs to the page's thread.
    void StartRecovery();
    void OnColumnsReady(const QStringList& titles);
    void OnRecordCountKnown(qint64 records);
    void OnRowsReady(std::shared_ptr<const RecordBatch> batch, qint64 lastRecord);
    void OnProgressMoved(qint64 position);
    void OnSchemaMissing();
    void OnCodePageSettled(const QString& report);
    void OnMemoFileProblem(const QString& message);
    void OnReportReady(std::shared_ptr<const dbf::Dbf_RepairReport> report);
    void OnRunFinished(bool completed);

    bool ClearList();
    void ResetAfterRun();
    void ReleaseConnection();
    void StopRunAndWait();
    void SetProgressPosition(qint64 position);
    void ShowRecordFigure(bool visible);
    // The figure for the grid's rows, and the caption and status line moved
    // aside when it needs more room than a plain count.
    void UpdateRecordFigure();
    // The status line: the table's path and what became of it. The path is
    // shortened in its middle when the sentence does not fit, never the
    // outcome; the whole sentence stays in the tooltip and accessible name.
    void ShowStatus(const QString& path, const QString& outcome);
    void LayOutStatus();

    CImageButton* m_btnBack = nullptr;
    CImageButton* m_btnNext = nullptr;
    CImageButton* m_btnReport = nullptr;
    CRecordGrid* m_listRecords = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_staticBusy = nullptr;
    CImageButton* m_btnStop = nullptr;
    QLabel* m_staticTotalCaption = nullptr;
    QLabel* m_staticTotal = nullptr;
    QLabel* m_staticStatus = nullptr;

    QPointer<CTarvenDBFRepairDlg> m_pRepairDlg;
    QString m_strSourcePath;
    QString m_strSchemaPath;
    QString m_strCodePage;
    QString m_strCodePageReport;
    QString m_strStatusPath;  // the status line's sentence, as ShowStatus() got it
    QString m_strStatusOutcome;

    CRecordTableModel* m_records = nullptr;
    std::unique_ptr<CRecoveryRun> m_pRun;  // holds the run's engine (m_pConnection)
    QThread* m_pThread = nullptr;          // the worker, until its end has been taken
    qint64 m_nRecordCount = 0;             // progress range of the run
    bool m_bStoppedEarly = false;
    bool m_bDeepScan = false;       // the run lets the deep scan judge the layout
    bool m_bSchemaMissing = false;  // the run said the table has no usable layout
    std::shared_ptr<const dbf::Dbf_RepairReport> m_pReport;
};

inline constexpr int IDC_BTN_REPORT = 1046;

inline constexpr const char* kPreviewBusyText = "Please wait for the running process.";
inline constexpr const char* kNoSchemaMessage =
    "Table schema is not available, please select schema from another file to see file preview.";
// Follows the memo file's problem: what the preview shows meanwhile.
inline constexpr const char* kMemoCellsEmptySuffix =
    " The records are shown with their memo fields empty; the table cannot be saved until the memo file can "
    "be read.";
inline constexpr const char* kEmptyListMessage =
    "No values present in the list, please try another recovery mode to get the values.";
inline constexpr const char* kSelectedSuffix = " is selected for repairing....";
inline constexpr const char* kCompletedSuffix = " repairing process completed....";
// The whole table was read, but the report tells of losses or a doubtful layout.
// After the table's path in the status line when the deep scan inferred the layout.
inline constexpr const char* kDeepLayoutNote = " (layout inferred by the deep scan)";
// Follows the no-schema message when no donor was named.
inline constexpr const char* kOfferDeepScanMessage =
    "The deep scan can try to rebuild the table's layout from its records: from the field descriptors that "
    "survive, or from the records' own pattern, with the columns it guesses marked as such. Try the deep "
    "scan now?";
inline constexpr const char* kCompletedWithWarningsSuffix = " repairing process completed with warnings....";
inline constexpr const char* kAbortedSuffix = " repairing process aborted....";
// "<table> repairing process stopped after 1,200 of 5,000 records....": a run
// ended by Stop is never called completed.
QString StoppedStatus(const QString& table, qint64 read, qint64 total);
// The status line's text for path and outcome in a label of the given width
// and number of lines: the whole sentence when it fits, otherwise the path
// shortened in its middle to a line of its own and the outcome below it.
QString FittedStatus(const QString& path, const QString& outcome, const QFontMetrics& metrics, int width,
                     int lines);
// The record figure: "1,234", or "1,234 (12 deleted)" when some rows are of deleted records.
QString RecordFigure(qint64 rows, qint64 deleted);

}  // namespace tarven
