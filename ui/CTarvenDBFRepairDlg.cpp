/*
 * The save page's code: Save checks the destination folder and the code page, turns the page busy,
 * then runs a CSaveRun on its own QThread that reads the source again through the page's
 * m_dbfConnection. The run reports back through three signals: a replace question answered through
 * AnswerReplace, progress for the bar and status line, and its end. The run object is made on this
 * thread, so these queued signals reach the slots here while the worker goes on. The application's
 * m_bProcessRunning flag is shared with the other pages: EnterWritingState sets it, and
 * ResetAfterSave and StopSaveAndWait clear it. The worker thread and the run live until
 * OnSaveFinished or StopSaveAndWait joins and frees them, and the destructor does so for a write
 * still going.
 */
#include "CTarvenDBFRepairDlg.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QShortcut>
#include <QShowEvent>
#include <QThread>
#include <climits>
#include <stdexcept>

#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRecoveryDlgProjApp.h"
#include "CodePageChoices.h"
#include "ControlIds.h"
#include "DialogUnits.h"
#include "MessageBox.h"
#include "RecoveredTableSaver.h"
#include "SaveRun.h"

namespace tarven {
namespace {

// Converts to the byte encoding Qt uses for file names, so the std::string paths given to the
// output code name the same files the Qt dialogs showed.
std::string FileSystemPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// One file gives "x already exists. Do you want to replace it?"; more are joined by " and ", so
// ["a.dbf", "b.dbt"] gives "a.dbf and b.dbt already exist. Do you want to replace them?".
QString ReplaceQuestion(const QStringList& files) {
    if (files.size() == 1)
        return files.front() + QString::fromUtf8(kReplaceQuestionSuffix);
    return files.join(QStringLiteral(" and ")) +
           QStringLiteral(" already exist. Do you want to replace them?");
}

}  // namespace

// A cancelled dialog returns an empty string, and so does a path that is not a folder: "  /tmp/out
// " gives "/tmp/out" when that folder exists, and the caller then leaves the edit's text as it
// was.
QString AcceptedFolder(const QString& chosen) {
    const QString trimmed = chosen.trimmed();
    return !trimmed.isEmpty() && QFileInfo(trimmed).isDir() ? trimmed : QString();
}

// The engine is built from the application's running flag before the flag is cleared, so the new
// page starts idle until a write sets the flag again.
CTarvenDBFRepairDlg::CTarvenDBFRepairDlg(CTarvenDBFFilePreviewDlg* owner)
    : CWizardPage(owner), m_dbfConnection(theApp().m_bProcessRunning) {
    theApp().m_bProcessRunning = 0;
}

CTarvenDBFRepairDlg::~CTarvenDBFRepairDlg() {
    StopSaveAndWait();
}

// The parent is the preview page handed to the constructor; the unchecked cast relies on the page
// never being given another parent.
CTarvenDBFFilePreviewDlg* CTarvenDBFRepairDlg::PreviewDlg() const {
    return static_cast<CTarvenDBFFilePreviewDlg*>(parentWidget());
}

// Positions are in dialog units turned to pixels by DialogRect; Qt's default Tab order follows the
// order in which these widgets are created.
void CTarvenDBFRepairDlg::CreateControls() {
    CreateHeader();
    setAccessibleDescription(QStringLiteral("Step 3 of 3: save the recovered records"));

    // Where the preview page has its status line, which said that it was stopped.
    m_staticPreviewStopped = new QLabel(QString::fromUtf8(kPreviewStoppedNote), this);
    m_staticPreviewStopped->setObjectName(ControlName(IDC_STATIC_PREVIEW_STOPPED));
    m_staticPreviewStopped->setGeometry(DialogRect(12, 42, 408, 20));
    m_staticPreviewStopped->setWordWrap(true);
    m_staticPreviewStopped->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Read out in full, and known by its description as the status line is.
    m_staticPreviewStopped->setAccessibleName(QString::fromUtf8(kPreviewStoppedNote));
    m_staticPreviewStopped->setAccessibleDescription(QString::fromUtf8(kPreviewStoppedDescription));

    m_groupDestination = new QGroupBox(QStringLiteral("Select destination path to save dbf files"), this);
    m_groupDestination->setGeometry(DialogRect(10, 63, 412, 41));

    m_editDestination = new QLineEdit(this);
    m_editDestination->setObjectName(ControlName(IDC_EDIT_DESTINATION));
    m_editDestination->setGeometry(DialogRect(17, 79, 361, 16));
    m_editDestination->setAccessibleName(QStringLiteral("Destination folder"));

    m_btnBrowse =
        CreateButton(IDC_BTN_BROWSE_DESTINATION, QStringLiteral("...."), DialogRect(384, 78, 31, 18));
    m_btnBrowse->setAccessibleName(QStringLiteral("Browse for the destination folder"));

    m_groupSaveAs = new QGroupBox(QStringLiteral("Save file as:"), this);
    m_groupSaveAs->setObjectName(ControlName(IDC_GROUP_SAVE_AS));
    m_groupSaveAs->setGeometry(DialogRect(9, 106, 413, 47));

    // Under the kinds it applies to, lined up with the group's frame.
    m_chkLeaveDeletedOut = new QCheckBox(QString::fromUtf8(kLeaveDeletedOutText), this);
    m_chkLeaveDeletedOut->setObjectName(ControlName(IDC_CHK_LEAVE_DELETED_OUT));
    // adjusted widens the rectangle by 40 pixels and adds 2 above and below, so the longer caption
    // fits.
    m_chkLeaveDeletedOut->setGeometry(DialogRect(12, 157, 120, 10).adjusted(0, -2, 40, 2));
    m_chkLeaveDeletedOut->setAccessibleName(QString::fromUtf8(kLeaveDeletedOutText));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(ControlName(IDC_PROGRESS));
    m_progress->setGeometry(DialogRect(11, 193, 412, 10));
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QStringLiteral("Progress"));

    m_staticStatus = new QLabel(this);
    m_staticStatus->setObjectName(ControlName(IDC_STATIC_SAVE_STATUS));
    m_staticStatus->setProperty("role", "status");
    m_staticStatus->setAccessibleDescription(QStringLiteral("Status"));
    m_staticStatus->setGeometry(DialogRect(9, 170, 412, 15));
    m_staticStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    CreateHelpButton(DialogRect(8, 242, 55, 18));
    m_btnHome = CreateButton(IDC_BTN_HOME, QStringLiteral("Home"), DialogRect(65, 242, 55, 18));

    m_staticBusy = new QLabel(QStringLiteral("Please wait while process is running.."), this);
    m_staticBusy->setObjectName(ControlName(IDC_STATIC_BUSY));
    // Wider than its template: the desktop's font runs wider than the shell dialog font.
    m_staticBusy->setGeometry(DialogRect(125, 225, 120, 8).adjusted(0, -3, 60, 3));

    m_btnBack = CreateButton(IDC_BTN_BACK, QStringLiteral("Back"), DialogRect(250, 242, 55, 18));
    // Stop and Save share one rectangle; only one of them is ever shown.
    m_btnStop = CreateButton(IDC_BTN_SAVE_STOP, QStringLiteral("Stop"), DialogRect(309, 242, 55, 18));
    // Created after Stop in the same rectangle; OnInitDialog hides Stop, so Save is the one shown
    // at first.
    m_btnSave = CreateButton(IDC_BTN_SAVE, QStringLiteral("Save"), DialogRect(309, 242, 55, 18));
    CreateCloseButton(DialogRect(370, 242, 55, 18));
    CreateTitleBarButtons();

    // The handlers keep the two exclusive. Qt does so too, as siblings that
    // are auto-exclusive; without that, screen readers call them check boxes.
    m_radioSaveAsMdb = new QRadioButton(QStringLiteral("Save as MDB"), this);
    m_radioSaveAsMdb->setObjectName(ControlName(IDC_RADIO_SAVE_AS_MDB));
    m_radioSaveAsMdb->setGeometry(DialogRect(30, 136, 57, 10).adjusted(0, -3, 30, 3));
    m_radioSaveAsMdb->setFocusPolicy(Qt::ClickFocus);
    m_radioSaveAsDbf = new QRadioButton(QStringLiteral("Save as DBF"), this);
    m_radioSaveAsDbf->setObjectName(ControlName(IDC_RADIO_SAVE_AS_DBF));
    m_radioSaveAsDbf->setGeometry(DialogRect(30, 118, 56, 10).adjusted(0, -3, 30, 3));
    m_radioSaveAsDbf->setFocusPolicy(Qt::ClickFocus);

    // Outside the Tab order, as the page has them; the keyboard reaches them
    // through their own keys.
    const auto addKey = [this](QRadioButton* radio, QKeyCombination key) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, radio, &QRadioButton::click);
        radio->setAccessibleDescription(QStringLiteral("Shortcut: ") +
                                        QKeySequence(key).toString(QKeySequence::NativeText));
    };
    addKey(m_radioSaveAsDbf, Qt::ALT | Qt::Key_D);
    addKey(m_radioSaveAsMdb, Qt::ALT | Qt::Key_M);

    connect(m_btnBrowse, &QToolButton::clicked, this, &CTarvenDBFRepairDlg::OnBnClickedBrowse);
    connect(m_btnHome, &QToolButton::clicked, this, &CTarvenDBFRepairDlg::OnBnClickedHome);
    connect(m_btnBack, &QToolButton::clicked, this, &CTarvenDBFRepairDlg::OnBnClickedBack);
    connect(m_btnSave, &QToolButton::clicked, this, &CTarvenDBFRepairDlg::OnBnClickedSave);
    // Stop goes to the wizard base's handler; the page takes part in it through its HoldRun and
    // OnStopQuestionClosed overrides.
    connect(m_btnStop, &QToolButton::clicked, this, &CWizardPage::OnBnClickedStop);
    connect(m_radioSaveAsDbf, &QRadioButton::clicked, this, &CTarvenDBFRepairDlg::OnBnClickedSaveAsDbf);
    connect(m_radioSaveAsMdb, &QRadioButton::clicked, this, &CTarvenDBFRepairDlg::OnBnClickedSaveAsMdb);
}

// Source, schema and code page are copied from the application once, here; the save later uses
// these copies, not the application's current values.
bool CTarvenDBFRepairDlg::OnInitDialog() {
    CWizardPage::OnInitDialog();
    SetStandardLook(m_btnBack, StandardButton::Back);
    m_btnHome->SetImages(QStringLiteral("button_home"), QStringLiteral("button_home_hover"));
    m_btnHome->setToolTip(QStringLiteral("Click home button to get on the home page of the software"));
    m_btnSave->SetImages(QStringLiteral("button_save"), QStringLiteral("button_save_hover"));
    m_btnSave->setToolTip(QStringLiteral("Click Save button to save repair DBF file data."));
    SetStandardLook(m_btnStop, StandardButton::Stop);
    m_btnStop->setToolTip(QStringLiteral("Click Stop button to stop the running process."));
    m_btnBrowse->setToolTip(QStringLiteral("Browse folder to save output file...."));
    m_chkLeaveDeletedOut->setToolTip(QString::fromUtf8(kLeaveDeletedOutTip));

    const CTarvenDBFRecoveryDlgProjApp& app = theApp();
    m_strSourcePath = app.m_strSourcePath;
    m_strSchemaPath = app.m_strSchemaPath;
    m_strCodePage = app.m_strCodePage;

    m_staticBusy->hide();
    m_btnStop->hide();
    m_staticStatus->hide();
    m_progress->hide();
    m_progress->setValue(0);

    m_radioSaveAsDbf->setChecked(true);
    m_radioSaveAsMdb->setChecked(false);
    m_chkLeaveDeletedOut->setChecked(false);
    ShowPreviewStoppedNote();

    m_editDestination->setFocus();
    return true;
}

void CTarvenDBFRepairDlg::showEvent(QShowEvent* event) {
    ShowPreviewStoppedNote();
    CWizardPage::showEvent(event);
}

// Hidden when there is no preview page or when its run reached the end of the table.
void CTarvenDBFRepairDlg::ShowPreviewStoppedNote() {
    const CTarvenDBFFilePreviewDlg* preview = PreviewDlg();
    m_staticPreviewStopped->setVisible(preview && preview->StoppedEarly());
}

QString CTarvenDBFRepairDlg::BusyText() const {
    return QString::fromUtf8(kSaveBusyText);
}

bool CTarvenDBFRepairDlg::IsBusy() const {
    // A write winding down after Stop has cleared the flag but still holds the engine.
    return CWizardPage::IsBusy() || IsSaveActive();
}

bool CTarvenDBFRepairDlg::RefuseWhenBusy() {
    if (!IsBusy())
        return false;
    ShowMessage(this, BusyText(), MessageKind::Notice);
    return true;
}

// Refused while busy, so the folder cannot change under a write.
void CTarvenDBFRepairDlg::OnBnClickedBrowse() {
    if (RefuseWhenBusy())
        return;
    const QString chosen = QFileDialog::getExistingDirectory(this, QString::fromUtf8(kBrowseFolderTitle),
                                                             QString(), QFileDialog::ShowDirsOnly);
    const QString folder = AcceptedFolder(chosen);
    if (!folder.isEmpty())
        m_editDestination->setText(folder);
}

// Both states are set explicitly, so the pair stays exclusive even if Qt's auto-exclusivity is not
// in effect.
void CTarvenDBFRepairDlg::OnBnClickedSaveAsDbf() {
    m_radioSaveAsDbf->setChecked(true);
    m_radioSaveAsMdb->setChecked(false);
}

void CTarvenDBFRepairDlg::OnBnClickedSaveAsMdb() {
    m_radioSaveAsDbf->setChecked(false);
    m_radioSaveAsMdb->setChecked(true);
}

// The preview page is shown before this page is destroyed, so one of them stays on screen.
void CTarvenDBFRepairDlg::OnBnClickedBack() {
    if (RefuseWhenBusy())
        return;
    if (QWidget* owner = parentWidget())
        owner->show();
    DestroyWindow();
}

// Only hidden, not destroyed: the source page is the preview page's parent, and this page keeps
// its state.
void CTarvenDBFRepairDlg::OnBnClickedHome() {
    if (RefuseWhenBusy())
        return;
    hide();
    if (QWidget* owner = parentWidget())
        if (QWidget* source = owner->parentWidget())
            source->show();
}

// Each check comes before any state changes: a bad destination or an unreadable code page leaves
// the page idle and shows why.
void CTarvenDBFRepairDlg::OnBnClickedSave() {
    if (RefuseWhenBusy())
        return;
    const QString destination = m_editDestination->text();
    const std::string problem = output::CheckDestination(FileSystemPath(destination));
    if (!problem.empty()) {
        ShowMessage(this, QString::fromStdString(problem), MessageKind::Notice);
        return;
    }

    // The writers read the table in the page the preview read it in.
    try {
        // The code page name is mapped as the preview mapped it; an empty name means automatic.
        m_dbfConnection.ChooseCodePage(CodePageFor(m_strCodePage));
    } catch (const std::invalid_argument&) {
        ShowMessage(this, UnreadableCodePageMessage(m_strCodePage), MessageKind::Notice);
        return;
    }

    // The page is busy before the worker exists, so no guarded button works while it starts.
    EnterWritingState();
    // The signals are connected before the thread starts, so none emitted early is missed.
    m_pRun = std::make_unique<CSaveRun>(theApp().m_bProcessRunning, m_dbfConnection, Request());
    CSaveRun* run = m_pRun.get();
    connect(run, &CSaveRun::replaceQuestion, this, &CTarvenDBFRepairDlg::OnReplaceQuestion);
    connect(run, &CSaveRun::progressMoved, this, &CTarvenDBFRepairDlg::OnProgressMoved);
    connect(run, &CSaveRun::saveFinished, this, &CTarvenDBFRepairDlg::OnSaveFinished);
    // The thread is not deleted on finishing; OnSaveFinished or StopSaveAndWait joins it and
    // deletes it, and m_pRun keeps the run alive until then.
    m_pThread = QThread::create([run] { run->SaveThreadProc(); });
    m_pThread->setObjectName(QStringLiteral("SaveThreadProc"));
    m_pThread->start(QThread::NormalPriority);
}

// Read from the controls at the moment of the call; deep is false when no preview page is found,
// and an empty schema path stays empty.
output::SaveRequest CTarvenDBFRepairDlg::Request() const {
    output::SaveRequest request;
    request.sourcePath = FileSystemPath(m_strSourcePath);
    request.schemaPath = FileSystemPath(m_strSchemaPath);
    request.destination = FileSystemPath(m_editDestination->text());
    request.kind = m_radioSaveAsMdb->isChecked() ? output::OutputKind::Mdb : output::OutputKind::Dbf;
    request.leaveDeletedOut = m_chkLeaveDeletedOut->isChecked();
    request.deep = PreviewDlg() && PreviewDlg()->DeepScan();
    return request;
}

// The flag is set first so that IsBusy already refuses Back, Home, Browse and Save; every control
// a write reads is then disabled until ResetAfterSave.
void CTarvenDBFRepairDlg::EnterWritingState() {
    theApp().m_bProcessRunning = 1;
    m_btnSave->hide();
    m_btnStop->show();
    m_staticBusy->show();
    m_staticStatus->setText(QStringLiteral("Saving the records of ") + m_strSourcePath +
                            QStringLiteral("...."));
    m_staticStatus->show();
    m_progress->setRange(0, kProgressSteps);
    m_progress->setValue(0);
    m_progress->show();
    m_editDestination->setEnabled(false);
    m_radioSaveAsDbf->setEnabled(false);
    m_radioSaveAsMdb->setEnabled(false);
    m_chkLeaveDeletedOut->setEnabled(false);
}

// Undoes each change made by EnterWritingState, flag included.
void CTarvenDBFRepairDlg::ResetAfterSave() {
    theApp().m_bProcessRunning = 0;
    m_progress->setValue(0);
    m_progress->hide();
    m_staticStatus->clear();
    m_staticStatus->hide();
    m_staticBusy->hide();
    m_btnStop->hide();
    m_btnSave->show();
    m_editDestination->setEnabled(true);
    m_radioSaveAsDbf->setEnabled(true);
    m_radioSaveAsMdb->setEnabled(true);
    m_chkLeaveDeletedOut->setEnabled(true);
}

// AskYesNo blocks this thread until the user answers; the answer goes back only while a run still
// exists.
void CTarvenDBFRepairDlg::OnReplaceQuestion(const QStringList& existingFiles) {
    const bool replace = AskYesNo(this, ReplaceQuestion(existingFiles), MessageKind::Question);
    if (m_pRun)
        m_pRun->AnswerReplace(replace);
}

// Fraction covers all passes; for example 0.25 sets the bar to 2500 of its 10000 steps, and values
// out of range are clamped to 0 or 10000.
void CTarvenDBFRepairDlg::OnProgressMoved(qint64 records, qint64 total, int pass, int passes) {
    // The bar covers every pass, in steps fine enough for any table.
    const output::SaveProgress progress{records, total, pass, passes};
    m_progress->setRange(0, kProgressSteps);
    m_progress->setValue(int(std::clamp(progress.Fraction(), 0.0, 1.0) * kProgressSteps));
    m_staticStatus->setText(SaveProgressText(progress));
}

// With records 1234 and total 5000 in an English locale, one pass gives "1,234 of 5,000 records
// saved....", pass 1 of 2 gives "1,234 of 5,000 records checked (pass 1 of 2)....", and pass 2 of
// 2 says "saved".
QString SaveProgressText(const output::SaveProgress& progress) {
    // Counts grouped by thousands, whatever the locale's default says.
    QLocale locale;
    // DefaultNumberOptions clears OmitGroupSeparator, which the C locale sets by default.
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    const QString counts =
        QStringLiteral("%1 of %2").arg(locale.toString(progress.records), locale.toString(progress.total));
    if (progress.passes == 1)
        return counts + QStringLiteral(" records saved....");
    const QString pass = QStringLiteral(" (pass %1 of %2)....").arg(progress.pass).arg(progress.passes);
    if (progress.pass < progress.passes)
        return counts + QStringLiteral(" records checked") + pass;
    return counts + QStringLiteral(" records saved") + pass;
}

// With 12 warnings the text lists the first 10 and ends "2 more warnings are not shown here.";
// with 11 it ends "One more warning is not shown here.".
QString SaveEndMessage(const QString& message, const QStringList& warnings) {
    if (warnings.isEmpty())
        return message;
    QString text = message + QStringLiteral("\n\nWarnings:");
    for (const QString& warning : warnings.mid(0, kWarningsShown))
        text += QStringLiteral("\n") + warning;
    if (const qsizetype more = warnings.size() - kWarningsShown; more > 0)
        text += more == 1 ? QStringLiteral("\nOne more warning is not shown here.")
                          : QStringLiteral("\n%1 more warnings are not shown here.").arg(more);
    return text;
}

// The worker is joined and freed before the controls are reset, so IsSaveActive is already false
// when the page turns idle.
void CTarvenDBFRepairDlg::OnSaveFinished(int status, const QString& message, qint64 /*records*/,
                                         const QStringList& warnings) {
    // The worker has sent its last signal and closed the engine.
    m_pThread->wait();
    delete m_pThread;
    m_pThread = nullptr;
    m_pRun.reset();

    ResetAfterSave();
    // When the stop question is open, the end is stored and the question is closed as No;
    // OnStopQuestionClosed then shows the stored message and emits saveEnded.
    if (m_stopQuestion) {
        // It had gone past the point where it could stop: the question is
        // over, and one message says what the folder holds now.
        m_endBeneathStopQuestion.emplace(
            QString::fromUtf8(kSaveEndedBeforeStop) + SaveEndMessage(message, warnings), status);
        m_stopQuestion->done(QMessageBox::No);
        return;
    }
    ShowMessage(this, SaveEndMessage(message, warnings), MessageKind::Notice);
    emit saveEnded(status);
}

// Does nothing when no run exists.
void CTarvenDBFRepairDlg::HoldRun(bool hold) {
    if (m_pRun)
        m_pRun->Hold(hold);
}

// The stored end is copied out and cleared before its message opens, so it is told only once.
void CTarvenDBFRepairDlg::OnStopQuestionClosed() {
    if (!m_endBeneathStopQuestion)
        return;
    const auto [text, status] = *m_endBeneathStopQuestion;
    m_endBeneathStopQuestion.reset();
    ShowMessage(this, text, MessageKind::Notice);
    emit saveEnded(status);
}

// The flag is cleared and the run cancelled before the wait; the wait blocks this thread until the
// worker returns, and no end message is shown.
void CTarvenDBFRepairDlg::StopSaveAndWait() {
    if (!m_pThread)
        return;
    theApp().m_bProcessRunning = 0;
    m_pRun->Cancel();
    m_pThread->wait();
    delete m_pThread;
    m_pThread = nullptr;
    m_pRun.reset();
}

}  // namespace tarven
