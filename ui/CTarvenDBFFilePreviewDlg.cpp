#include "CTarvenDBFFilePreviewDlg.h"

#include <QHeaderView>
#include <QLocale>
#include <QThread>
#include <climits>

#include "CTarvenDBFRecoveryDlgProjApp.h"
#include "CTarvenDBFRepairDlg.h"
#include "ControlIds.h"
#include "DialogUnits.h"
#include "MessageBox.h"
#include "ReportWindow.h"

namespace tarven {
namespace {

// Where the record figure, its caption and the status line sit when the
// figure is a plain count.
QRect StatusHome() {
    return DialogRect(12, 47, 280, 16);
}
QRect CaptionHome() {
    return DialogRect(302, 49, 68, 8).adjusted(-12, -2, 0, 2);
}
QRect FigureHome() {
    return DialogRect(380, 48, 39, 11).adjusted(-6, -1, 0, 1);
}

// Counts grouped by thousands, whatever the locale's default says.
QString Grouped(qint64 n) {
    QLocale locale;
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(n);
}

}  // namespace

CTarvenDBFFilePreviewDlg::CTarvenDBFFilePreviewDlg(QWidget* owner) : CWizardPage(owner) {
    theApp().m_bProcessRunning = 0;
}

CTarvenDBFFilePreviewDlg::~CTarvenDBFFilePreviewDlg() {
    StopRunAndWait();
}

CTarvenDBFRepairDlg* CTarvenDBFFilePreviewDlg::RepairDlg() const {
    return m_pRepairDlg;
}

void CTarvenDBFFilePreviewDlg::CreateControls() {
    CreateHeader();
    setAccessibleDescription(QStringLiteral("Step 2 of 3: the records recovered"));

    m_staticStatus = new QLabel(this);
    m_staticStatus->setObjectName(ControlName(IDC_STATIC_STATUS));
    m_staticStatus->setProperty("role", "status");
    m_staticStatus->setAccessibleDescription(QStringLiteral("Status"));
    m_staticStatus->setGeometry(StatusHome());
    m_staticStatus->setWordWrap(true);
    m_staticStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_staticTotalCaption = new QLabel(QStringLiteral("Total Records found:"), this);
    m_staticTotalCaption->setObjectName(ControlName(IDC_STATIC_TOTAL_CAPTION));
    m_staticTotalCaption->setGeometry(CaptionHome());
    m_staticTotalCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_staticTotal = new QLabel(this);
    m_staticTotal->setObjectName(ControlName(IDC_STATIC_TOTAL));
    m_staticTotal->setProperty("role", "figure");
    m_staticTotal->setAccessibleDescription(QStringLiteral("Total Records found"));
    m_staticTotal->setGeometry(FigureHome());

    m_records = new CRecordTableModel(this);
    m_listRecords = new CRecordGrid(this);
    m_listRecords->setObjectName(ControlName(IDC_LIST_RECORDS));
    m_listRecords->setGeometry(DialogRect(8, 68, 413, 153));
    m_listRecords->setModel(m_records);
    m_listRecords->setAccessibleName(QStringLiteral("Records"));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(ControlName(IDC_PROGRESS));
    m_progress->setGeometry(DialogRect(7, 227, 357, 10));
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QStringLiteral("Progress"));

    CreateHelpButton(DialogRect(5, 243, 55, 18));

    m_staticBusy = new QLabel(QStringLiteral("Please wait while process is running..."), this);
    m_staticBusy->setObjectName(ControlName(IDC_STATIC_BUSY));
    // Wider than its template: the desktop's font runs wider than the shell dialog font.
    m_staticBusy->setGeometry(DialogRect(105, 250, 122, 8).adjusted(0, -3, 60, 3));

    // Where the busy label stands while the run lasts; it shows once the run has ended.
    m_btnReport = CreateButton(IDC_BTN_REPORT, QStringLiteral("Report"), DialogRect(189, 243, 55, 18));
    m_btnReport->setAccessibleName(QStringLiteral("Report"));
    m_btnBack = CreateButton(IDC_BTN_BACK, QStringLiteral("Back"), DialogRect(249, 243, 55, 18));
    m_btnNext = CreateButton(IDC_BTN_NEXT, QStringLiteral("Next"), DialogRect(309, 243, 55, 18));
    CreateCloseButton(DialogRect(369, 243, 55, 18));
    CreateTitleBarButtons();
    m_btnStop = CreateButton(IDC_BTN_STOP, QStringLiteral("Stop"), DialogRect(370, 224, 55, 18));

    connect(m_btnBack, &QToolButton::clicked, this, &CTarvenDBFFilePreviewDlg::OnBnClickedBack);
    connect(m_btnNext, &QToolButton::clicked, this, &CTarvenDBFFilePreviewDlg::OnBnClickedNext);
    connect(m_btnStop, &QToolButton::clicked, this, &CWizardPage::OnBnClickedStop);
    connect(m_btnReport, &QToolButton::clicked, this, &CTarvenDBFFilePreviewDlg::OnBnClickedReport);
}

bool CTarvenDBFFilePreviewDlg::OnInitDialog() {
    // The grid as a report view: grid lines, whole rows selected (the grid
    // itself sees to that), the full text of a cell as its tooltip, columns
    // 200 pixels wide.
    m_listRecords->setShowGrid(true);
    m_listRecords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listRecords->setWordWrap(false);
    m_listRecords->setCornerButtonEnabled(false);
    m_listRecords->verticalHeader()->hide();
    m_listRecords->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_listRecords->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 5);
    m_listRecords->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_listRecords->horizontalHeader()->setDefaultSectionSize(200);
    m_listRecords->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_listRecords->horizontalHeader()->setHighlightSections(false);

    CWizardPage::OnInitDialog();
    SetStandardLook(m_btnNext, StandardButton::Next);
    SetStandardLook(m_btnBack, StandardButton::Back);
    m_btnReport->SetImages(QStringLiteral("button_report"), QStringLiteral("button_report_hover"));
    m_btnReport->setToolTip(QStringLiteral("Show what was repaired and what could not be recovered"));

    CTarvenDBFRecoveryDlgProjApp& app = theApp();
    m_strSourcePath = app.m_strSourcePath;
    m_strSchemaPath = app.m_strSchemaPath;
    m_strCodePage = app.m_strCodePage;
    m_bDeepScan = app.m_bDeepScan;

    SetStandardLook(m_btnStop, StandardButton::Stop);
    m_btnStop->setToolTip(QStringLiteral("Stop the running process...."));
    m_btnStop->hide();

    m_progress->setValue(0);
    m_progress->hide();
    m_staticBusy->hide();

    StartRecovery();
    return true;
}

void CTarvenDBFFilePreviewDlg::StartRecovery() {
    // The page enters the running state before the worker exists, so no
    // button is ever usable while the run starts.
    theApp().m_bProcessRunning = 1;
    ShowStatus(m_strSourcePath, QString::fromUtf8(kSelectedSuffix));
    ShowRecordFigure(true);
    m_btnNext->setEnabled(false);
    m_btnReport->setEnabled(false);
    m_btnReport->hide();
    m_pReport.reset();
    m_btnStop->show();
    m_btnBack->setEnabled(false);
    m_btnTitleClose->setEnabled(false);
    m_btnClose->setEnabled(false);
    m_progress->setValue(0);
    m_progress->show();
    m_staticBusy->show();

    OnCodePageSettled(QString());
    m_pRun = std::make_unique<CRecoveryRun>(theApp().m_bProcessRunning, m_strSourcePath, m_strSchemaPath,
                                            m_strCodePage, m_bDeepScan);
    CRecoveryRun* run = m_pRun.get();
    connect(run, &CRecoveryRun::columnsReady, this, &CTarvenDBFFilePreviewDlg::OnColumnsReady);
    connect(run, &CRecoveryRun::recordCountKnown, this, &CTarvenDBFFilePreviewDlg::OnRecordCountKnown);
    connect(run, &CRecoveryRun::rowsReady, this, &CTarvenDBFFilePreviewDlg::OnRowsReady);
    connect(run, &CRecoveryRun::progressMoved, this, &CTarvenDBFFilePreviewDlg::OnProgressMoved);
    connect(run, &CRecoveryRun::schemaMissing, this, &CTarvenDBFFilePreviewDlg::OnSchemaMissing);
    connect(run, &CRecoveryRun::codePageSettled, this, &CTarvenDBFFilePreviewDlg::OnCodePageSettled);
    connect(run, &CRecoveryRun::memoFileProblem, this, &CTarvenDBFFilePreviewDlg::OnMemoFileProblem);
    connect(run, &CRecoveryRun::reportReady, this, &CTarvenDBFFilePreviewDlg::OnReportReady);
    connect(run, &CRecoveryRun::runFinished, this, &CTarvenDBFFilePreviewDlg::OnRunFinished);

    m_pThread = QThread::create([run] { run->RecoveryThreadProc(); });
    m_pThread->setObjectName(QStringLiteral("RecoveryThreadProc"));
    m_pThread->start(QThread::NormalPriority);
}

void CTarvenDBFFilePreviewDlg::OnColumnsReady(const QStringList& titles) {
    ClearList();
    m_records->SetColumns(titles);
}

void CTarvenDBFFilePreviewDlg::OnRecordCountKnown(qint64 records) {
    m_nRecordCount = records;
    m_progress->setRange(0, int(std::min<qint64>(records, INT_MAX)));
    SetProgressPosition(0);
}

void CTarvenDBFFilePreviewDlg::OnRowsReady(std::shared_ptr<const RecordBatch> batch, qint64 lastRecord) {
    // Rows, figure and progress move together: the figure always equals the
    // rows in the grid.
    m_records->AppendBatch(std::move(batch));
    m_pRun->BatchTaken();
    // The last row in full view; unlike scrollTo(), this lays out the new rows first.
    m_listRecords->scrollToBottom();
    UpdateRecordFigure();
    SetProgressPosition(lastRecord);
}

void CTarvenDBFFilePreviewDlg::OnProgressMoved(qint64 position) {
    SetProgressPosition(position);
}

void CTarvenDBFFilePreviewDlg::SetProgressPosition(qint64 position) {
    // The bar counts in int; beyond that the position is scaled to the range.
    if (m_nRecordCount > INT_MAX)
        position = qint64(double(position) / double(m_nRecordCount) * INT_MAX);
    m_progress->setValue(int(std::clamp<qint64>(position, 0, INT_MAX)));
}

void CTarvenDBFFilePreviewDlg::OnSchemaMissing() {
    m_bSchemaMissing = true;
    ShowMessage(this, QString::fromUtf8(kNoSchemaMessage), MessageKind::Notice);
    if (m_pRun)
        m_pRun->AcknowledgeMessage();
}

void CTarvenDBFFilePreviewDlg::OnCodePageSettled(const QString& report) {
    // The status line's texts stay as they are: the code page is told where
    // a pointer or a screen reader finds it.
    m_strCodePageReport = report;
    m_listRecords->setAccessibleDescription(report);
    LayOutStatus();
}

void CTarvenDBFFilePreviewDlg::OnMemoFileProblem(const QString& message) {
    ShowMessage(this, message + QString::fromUtf8(kMemoCellsEmptySuffix), MessageKind::Notice);
    if (m_pRun)
        m_pRun->AcknowledgeMessage();
}

void CTarvenDBFFilePreviewDlg::OnReportReady(std::shared_ptr<const dbf::Dbf_RepairReport> report) {
    m_pReport = std::move(report);
}

void CTarvenDBFFilePreviewDlg::HoldRun(bool hold) {
    if (m_pRun)
        m_pRun->Hold(hold);
}

void CTarvenDBFFilePreviewDlg::OnRunFinished(bool completed) {
    // The worker has sent its last signal and released the engine.
    m_pThread->wait();
    delete m_pThread;
    m_pThread = nullptr;

    if (completed) {
        // A run that ends with fewer rows than records was stopped; one that
        // read them all is completed only when nothing was lost or doubtful.
        const int rows = m_records->rowCount();
        m_bStoppedEarly = rows < m_nRecordCount;
        const bool warned = m_pReport && !m_pReport->Warnings().empty();
        // A layout the deep scan inferred is never passed off as the table's own.
        const QString note = m_pReport && m_pReport->layout == dbf::LayoutSource::DeepScan
                                 ? QString::fromUtf8(kDeepLayoutNote)
                                 : QString();
        ShowStatus(m_strSourcePath,
                   m_bStoppedEarly
                       ? StoppedStatus(note, rows, m_nRecordCount)
                       : note + QString::fromUtf8(warned ? kCompletedWithWarningsSuffix : kCompletedSuffix));
        ResetAfterRun();
        ReleaseConnection();
        UpdateRecordFigure();
        if (rows == 0)
            ShowRecordFigure(false);
    } else {
        ResetAfterRun();
        ShowStatus(m_strSourcePath, QString::fromUtf8(kAbortedSuffix));
        ShowRecordFigure(false);
        ReleaseConnection();
        // The rules gave up and no donor was named: the records may still tell their layout.
        if (m_bSchemaMissing && !m_bDeepScan && AskYesNo(this, QString::fromUtf8(kOfferDeepScanMessage))) {
            // One run as far as anyone waiting is concerned: its end is the deep scan's.
            m_bDeepScan = true;
            m_bSchemaMissing = false;
            StartRecovery();
            return;
        }
    }
    m_bSchemaMissing = false;
    emit runEnded(completed);
}

void CTarvenDBFFilePreviewDlg::ShowRecordFigure(bool visible) {
    m_staticTotalCaption->setVisible(visible);
    m_staticTotal->setVisible(visible);
}

void CTarvenDBFFilePreviewDlg::UpdateRecordFigure() {
    const QString figure = RecordFigure(m_records->rowCount(), m_records->DeletedCount());
    if (figure == m_staticTotal->text())
        return;
    m_staticTotal->setText(figure);
    // The figure keeps its right edge and grows to the left; the caption
    // stays beside it and the status line makes room.
    m_staticTotal->ensurePolished();  // bold comes from the style sheet
    QRect figureRect = FigureHome();
    const int needed = m_staticTotal->fontMetrics().horizontalAdvance(figure) + 2;
    if (needed > figureRect.width())
        figureRect.setLeft(figureRect.right() + 1 - needed);
    m_staticTotal->setGeometry(figureRect);

    QRect caption = CaptionHome();
    caption.moveRight(caption.right() - (FigureHome().left() - figureRect.left()));
    m_staticTotalCaption->setGeometry(caption);

    QRect status = StatusHome();
    const int captionText =
        caption.right() + 1 -
        m_staticTotalCaption->fontMetrics().horizontalAdvance(m_staticTotalCaption->text());
    status.setRight(std::min(status.right(), captionText - 5));
    m_staticStatus->setGeometry(status);
    LayOutStatus();
}

void CTarvenDBFFilePreviewDlg::ShowStatus(const QString& path, const QString& outcome) {
    m_strStatusPath = path;
    m_strStatusOutcome = outcome;
    LayOutStatus();
}

void CTarvenDBFFilePreviewDlg::LayOutStatus() {
    const QString sentence = m_strStatusPath + m_strStatusOutcome;
    m_staticStatus->ensurePolished();
    const QFontMetrics metrics = m_staticStatus->fontMetrics();
    const int lines = std::max(1, m_staticStatus->height() / std::max(1, metrics.lineSpacing()));
    m_staticStatus->setText(
        FittedStatus(m_strStatusPath, m_strStatusOutcome, metrics, m_staticStatus->width(), lines));
    m_staticStatus->setAccessibleName(sentence);
    // The code page the text is read in is told with it.
    m_staticStatus->setToolTip(
        m_strCodePageReport.isEmpty() ? sentence : sentence + QStringLiteral("\n") + m_strCodePageReport);
}

QString FittedStatus(const QString& path, const QString& outcome, const QFontMetrics& metrics, int width,
                     int lines) {
    const auto fits = [&](const QString& text) {
        const QRect used =
            metrics.boundingRect(QRect(0, 0, width, INT_MAX), Qt::AlignLeft | Qt::TextWordWrap, text);
        return used.width() <= width && used.height() <= lines * metrics.lineSpacing();
    };
    if (fits(path + outcome))
        return path + outcome;
    // The path is shortened in its middle, as little as will do; the outcome stays whole.
    int low = 0, high = metrics.horizontalAdvance(path);
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        if (fits(metrics.elidedText(path, Qt::ElideMiddle, middle) + outcome))
            low = middle;
        else
            high = middle - 1;
    }
    const QString shortened = metrics.elidedText(path, Qt::ElideMiddle, low);
    if (fits(shortened + outcome))
        return shortened + outcome;
    // Not even that fits: the path's first line to itself, the outcome below it.
    return metrics.elidedText(path, Qt::ElideMiddle, width) + QLatin1Char('\n') + outcome.trimmed();
}

bool CTarvenDBFFilePreviewDlg::ClearList() {
    m_records->Clear();
    return true;
}

void CTarvenDBFFilePreviewDlg::ResetAfterRun() {
    theApp().m_bProcessRunning = 0;
    m_progress->setValue(0);
    m_progress->hide();
    m_staticBusy->hide();
    m_btnStop->hide();
    m_btnReport->show();
    m_btnReport->setEnabled(m_pReport != nullptr);
    m_btnNext->setEnabled(true);
    m_btnBack->setEnabled(true);
    m_btnTitleClose->setEnabled(true);
    m_btnClose->setEnabled(true);
}

void CTarvenDBFFilePreviewDlg::ReleaseConnection() {
    // While the worker runs, the engine is its to release.
    if (m_pRun && !IsRunActive())
        m_pRun->ReleaseConnection();
}

void CTarvenDBFFilePreviewDlg::StopRunAndWait() {
    if (!m_pThread)
        return;
    if (m_pThread->isRunning()) {
        theApp().m_bProcessRunning = 0;
        m_pRun->Cancel();
        m_pThread->wait();
    }
    delete m_pThread;
    m_pThread = nullptr;
    m_pRun->ReleaseConnection();
}

QString CTarvenDBFFilePreviewDlg::BusyText() const {
    return QString::fromUtf8(kPreviewBusyText);
}

bool CTarvenDBFFilePreviewDlg::IsBusy() const {
    // A run winding down after Stop has cleared the flag but still holds the engine.
    return CWizardPage::IsBusy() || IsRunActive();
}

void CTarvenDBFFilePreviewDlg::OnCloseConfirmed() {
    ReleaseConnection();
}

void CTarvenDBFFilePreviewDlg::OnBnClickedBack() {
    if (QWidget* owner = parentWidget())
        owner->show();
    DestroyWindow();
}

void CTarvenDBFFilePreviewDlg::OnBnClickedReport() {
    if (!m_pReport)
        return;
    CReportWindow window(this, m_strSourcePath, *m_pReport, m_strStatusPath + m_strStatusOutcome);
    // Over the middle of the page, whose grid the report's record numbers point into.
    window.move(mapToGlobal(rect().center()) - window.rect().center());
    window.exec();
}

void CTarvenDBFFilePreviewDlg::OnBnClickedNext() {
    if (m_records->rowCount() == 0) {
        ShowMessage(this, QString::fromUtf8(kEmptyListMessage), MessageKind::Notice);
        return;
    }
    delete m_pRepairDlg.data();
    m_pRepairDlg = new CTarvenDBFRepairDlg(this);
    m_pRepairDlg->Create();
    m_pRepairDlg->ShowOverOwner();
    hide();
}

QString StoppedStatus(const QString& table, qint64 read, qint64 total) {
    return table + QStringLiteral(" repairing process stopped after %1 of %2 records....")
                       .arg(Grouped(read), Grouped(total));
}

QString RecordFigure(qint64 rows, qint64 deleted) {
    if (deleted <= 0)
        return Grouped(rows);
    return QStringLiteral("%1 (%2 deleted)").arg(Grouped(rows), Grouped(deleted));
}

}  // namespace tarven
