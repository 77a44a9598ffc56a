/*
 * The wizard's first page, and the free functions that vet the tables it is given. The page
 * collects the table to repair, an optional donor table, a code page and the deep-scan choice.
 * Next checks the paths with IsExistingPath, IsSameFile and TableFileProblem and tries the code
 * page with CodePageFor. Only when every check passes does it write the choices into the
 * application object and replace the preview page with a new one. DoModal runs its own event loop,
 * which lasts while the page is hidden behind later pages, until EndModal ends it.
 */
#include "CTarvenDBFRecoveryDlgProjDlg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Artwork.h"
#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRecoveryDlgProjApp.h"
#include "CodePageChoices.h"
#include "ControlIds.h"
#include "DialogUnits.h"
#include "MessageBox.h"
#include "TableFileDialog.h"

namespace tarven {

// Tests existence only, through access(F_OK): a folder or a device passes too, which is why Next
// follows with TableFileProblem. An empty path is refused without asking the system.
bool IsExistingPath(const QString& path) {
    if (path.isEmpty())
        return false;
    // As typed: no trimming, no look at the extension.
    return ::access(QFile::encodeName(path).constData(), F_OK) == 0;
}

// Returns an empty string when the file may go to the reader, otherwise a sentence for the user.
// The checks run from cheapest to costliest: stat, file kind, open, then a read of up to 4096
// bytes. donor changes only the wording.
QString TableFileProblem(const QString& path, bool donor) {
    const QByteArray name = QFile::encodeName(path);
    const QString what = donor ? QStringLiteral("the donor table") : QStringLiteral("the table to repair");
    struct stat info {};
    if (::stat(name.constData(), &info) != 0)
        return QStringLiteral("%1 cannot be read: %2.")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is a folder, not a table file. Please select %2 (a .dbf file).")
            .arg(path, what);
    // A pipe, a socket or a device is never opened: reading one may never end.
    if (!S_ISREG(info.st_mode))
        return QStringLiteral(
                   "%1 is not a regular file (it is a pipe, a socket or a device), so it cannot be "
                   "read as a table. Please select %2 (a .dbf file).")
            .arg(path, what);
    // O_NONBLOCK keeps the open from waiting should the path have become a FIFO since the stat,
    // and O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QStringLiteral("%1 cannot be read: %2.")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    // The start of the file: enough for the header and the first records.
    char head[4096];
    ssize_t got = 0;
    // Reads until the buffer is full or read returns 0 at end of file. A short read carries on at
    // head + got. A 1,000-byte file ends with got = 1000, after which the zero-byte read stops the
    // loop.
    for (ssize_t n;
         got < ssize_t(sizeof head) && (n = ::read(fd, head + got, sizeof head - size_t(got))) != 0;) {
        if (n < 0) {
            // A signal that interrupts read is no failure, so the same read is tried again.
            if (errno == EINTR)
                continue;
            // The reason is taken from errno before close runs, because close may change errno.
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return QStringLiteral("%1 cannot be read: %2.").arg(path, reason);
        }
        got += n;
    }
    ::close(fd);

    constexpr ssize_t kHeaderBytes = 32;  // a table's fixed header, before its field descriptors
    const QString notATable = QStringLiteral("%1 is not a dBASE table: ").arg(path);
    // The size comes from the earlier stat, not from got. A 20-byte file is refused here as
    // shorter than the 32-byte header.
    if (info.st_size == 0)
        return notATable + QStringLiteral("it is empty.");
    if (info.st_size < kHeaderBytes)
        return notATable + QStringLiteral("it holds only %1 bytes, fewer than a table's %2-byte header.")
                               .arg(qlonglong(info.st_size))
                               .arg(kHeaderBytes);
    // A table's header always holds bytes that text never does (its counts,
    // its reserved zeros); text is lines of printable characters.
    bool lines = false;
    // Any control byte other than tab, newline, CR or form feed, or any DEL byte, shows the file
    // is binary and ends the scan with no problem. Bytes of 0x80 and above pass as text, so a
    // UTF-8 text file with newlines is still refused.
    for (ssize_t i = 0; i < got; ++i) {
        const unsigned char c = static_cast<unsigned char>(head[i]);
        if (c == '\n')
            lines = true;
        else if (c < 0x20 && c != '\t' && c != '\r' && c != '\f')
            return QString();
        else if (c == 0x7F)
            return QString();
    }
    // The file is refused as text only when all of its first bytes were text and at least one was
    // a newline. Printable bytes with no newline at all are passed on to the reader.
    if (lines)
        return notATable + QStringLiteral("it holds plain text. Please select %1 (a .dbf file).").arg(what);
    return QString();
}

// The same device and inode means the same file, even through a link or a path spelled another
// way. If either stat fails the answer is false.
bool IsSameFile(const QString& first, const QString& second) {
    struct stat a {
    }, b{};
    return ::stat(QFile::encodeName(first).constData(), &a) == 0 &&
           ::stat(QFile::encodeName(second).constData(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

CTarvenDBFRecoveryDlgProjDlg::CTarvenDBFRecoveryDlgProjDlg()
    : CWizardPage(nullptr), m_hIcon(ApplicationIcon()) {
    // Clears the shared flag, so no run counts as in progress when the wizard starts.
    theApp().m_bProcessRunning = 0;
}

// The preview page (and the save page it owns) go with this page's window.
CTarvenDBFRecoveryDlgProjDlg::~CTarvenDBFRecoveryDlgProjDlg() = default;

CTarvenDBFFilePreviewDlg* CTarvenDBFRecoveryDlgProjDlg::PreviewDlg() const {
    return m_pPreviewDlg;
}

// Returns the result EndModal stored, or 0 when the loop ends without one.
int CTarvenDBFRecoveryDlgProjDlg::DoModal() {
    Create();
    // QDialog::exec() would end the moment the page hides itself for the
    // preview page; the wizard's run must last until the user closes it.
    QEventLoop loop;
    // EndModal can exit the loop only while this pointer is set. It is cleared before the page
    // hides, so a later EndModal just records its result.
    m_pModalLoop = &loop;
    m_nModalResult = 0;
    CenterOnScreen();
    show();
    activateWindow();
    loop.exec(QEventLoop::DialogExec);
    m_pModalLoop = nullptr;
    // Like a modal dialog's end: the page and every page it owns go out of sight.
    hide();
    return m_nModalResult;
}

// Outside DoModal's loop this only stores the result; inside it, the loop also ends and DoModal
// returns that result.
void CTarvenDBFRecoveryDlgProjDlg::EndModal(int result) {
    m_nModalResult = result;
    if (m_pModalLoop)
        m_pModalLoop->exit(result);
}

void CTarvenDBFRecoveryDlgProjDlg::CreateControls() {
    CreateHeader();
    setAccessibleDescription(QStringLiteral("Step 1 of 3: the table to repair"));

    m_groupSource = new QGroupBox(QStringLiteral("Select DBF file to recover:"), this);
    m_groupSource->setGeometry(DialogRect(10, 91, 411, 87));

    m_editSourcePath = new QLineEdit(this);
    m_editSourcePath->setObjectName(ControlName(IDC_EDIT_SOURCE_PATH));
    m_editSourcePath->setGeometry(DialogRect(18, 112, 361, 16));
    m_editSourcePath->setAccessibleName(QStringLiteral("DBF file to recover"));

    m_btnBrowseSource =
        CreateButton(IDC_BTN_BROWSE_SOURCE, QStringLiteral("...."), DialogRect(384, 110, 31, 18));
    m_btnBrowseSource->setAccessibleName(QStringLiteral("Browse for the DBF file to recover"));
    CreateHelpButton(DialogRect(5, 243, 55, 18));
    m_btnNext = CreateButton(IDC_BTN_NEXT, QStringLiteral("Next"), DialogRect(309, 243, 55, 18));
    CreateCloseButton(DialogRect(370, 243, 55, 18));
    CreateTitleBarButtons();

    m_chkLoadSchema = new QCheckBox(QStringLiteral("Load schema from another DBF file. "), this);
    m_chkLoadSchema->setObjectName(ControlName(IDC_CHK_LOAD_SCHEMA));
    // The box grows by 2 pixels above and 2 below, and by 40 to the right, beyond its dialog-unit
    // rectangle.
    m_chkLoadSchema->setGeometry(DialogRect(18, 135, 132, 10).adjusted(0, -2, 40, 2));

    m_btnSchemaInfo = new CTitleBarButton(IDC_BTN_SCHEMA_INFO, this);
    m_btnSchemaInfo->setGeometry(DialogRect(155, 131, 16, 16).translated(38, 0));
    m_btnSchemaInfo->setAccessibleName(QStringLiteral("About loading a schema"));

    m_editSchemaPath = new QLineEdit(this);
    m_editSchemaPath->setObjectName(ControlName(IDC_EDIT_SCHEMA_PATH));
    m_editSchemaPath->setGeometry(DialogRect(31, 150, 348, 16));
    m_editSchemaPath->setAccessibleName(QStringLiteral("DBF file to load the schema from"));

    m_btnBrowseSchema =
        CreateButton(IDC_BTN_BROWSE_SCHEMA, QStringLiteral("...."), DialogRect(384, 149, 31, 18));
    m_btnBrowseSchema->setAccessibleName(QStringLiteral("Browse for the DBF file to load the schema from"));

    // Below the group, beside each other; last in the Tab order.
    m_staticCodePage = new QLabel(QStringLiteral("Code page:"), this);
    m_staticCodePage->setObjectName(ControlName(IDC_STATIC_CODE_PAGE));
    m_staticCodePage->setGeometry(DialogRect(12, 189, 44, 10).adjusted(0, -2, 0, 2));

    m_comboCodePage = new QComboBox(this);
    m_comboCodePage->setObjectName(ControlName(IDC_COMBO_CODE_PAGE));
    m_comboCodePage->setGeometry(DialogRect(58, 186, 160, 14));
    m_comboCodePage->setAccessibleName(QStringLiteral("Code page"));
    // An item's data is the name passed to CodePageFor and stored in the application object. The
    // automatic entry's data is an empty string, which the application reads as no page chosen.
    m_comboCodePage->addItem(QString::fromUtf8(kAutomaticCodePageLabel), QString());
    for (const CodePageChoice& choice : CodePageChoices())
        m_comboCodePage->addItem(QString::fromUtf8(choice.label), QString::fromLatin1(choice.name));
    m_staticCodePage->setBuddy(m_comboCodePage);

    m_chkDeepScan = new QCheckBox(QString::fromUtf8(kDeepScanText), this);
    m_chkDeepScan->setObjectName(ControlName(IDC_CHK_DEEP_SCAN));
    m_chkDeepScan->setGeometry(DialogRect(12, 208, 300, 10).adjusted(0, -2, 0, 2));
    m_chkDeepScan->setAccessibleName(QString::fromUtf8(kDeepScanText));

    connect(m_btnBrowseSource, &QToolButton::clicked, this,
            &CTarvenDBFRecoveryDlgProjDlg::OnBnClickedBrowseSource);
    connect(m_btnNext, &QToolButton::clicked, this, &CTarvenDBFRecoveryDlgProjDlg::OnBnClickedNext);
    connect(m_chkLoadSchema, &QCheckBox::clicked, this, &CTarvenDBFRecoveryDlgProjDlg::OnBnClickedLoadSchema);
    connect(m_btnSchemaInfo, &QToolButton::clicked, this,
            &CTarvenDBFRecoveryDlgProjDlg::OnBnClickedSchemaInfo);
    connect(m_btnBrowseSchema, &QToolButton::clicked, this,
            &CTarvenDBFRecoveryDlgProjDlg::OnBnClickedBrowseSchema);
}

bool CTarvenDBFRecoveryDlgProjDlg::OnInitDialog() {
    setWindowIcon(m_hIcon);
    CWizardPage::OnInitDialog();
    SetStandardLook(m_btnNext, StandardButton::Next);

    m_btnBrowseSource->setToolTip(QStringLiteral("Select DBF file for recovery."));
    m_btnSchemaInfo->SetIcons(QStringLiteral("schema_info"), QString(), QSize(16, 16));
    m_btnSchemaInfo->setToolTip(QString::fromUtf8(kSchemaInfoTip));
    m_btnBrowseSchema->setToolTip(QStringLiteral("Browse DBF file to load schema for recovery...."));

    m_chkLoadSchema->setChecked(false);
    // Called directly so that the donor path controls start disabled, matching the unchecked box;
    // setChecked does not emit clicked.
    OnBnClickedLoadSchema();
    m_comboCodePage->setCurrentIndex(0);
    m_comboCodePage->setToolTip(QString::fromUtf8(kCodePageTip));
    m_chkDeepScan->setChecked(false);
    m_chkDeepScan->setToolTip(QString::fromUtf8(kDeepScanTip));

    // A table named on the command line (the desktop's "Open with") is only
    // named here: Next checks it like a typed one.
    m_editSourcePath->setText(theApp().m_strStartTablePath);
    // The keyboard starts in the source path.
    m_editSourcePath->setFocus();
    return true;
}

void CTarvenDBFRecoveryDlgProjDlg::OnBnClickedLoadSchema() {
    const bool checked = m_chkLoadSchema->isChecked();
    m_editSchemaPath->setEnabled(checked);
    m_btnBrowseSchema->setEnabled(checked);
}

void CTarvenDBFRecoveryDlgProjDlg::OnBnClickedSchemaInfo() {
    m_btnSchemaInfo->setToolTip(QString::fromUtf8(kSchemaInfoTip));
}

void CTarvenDBFRecoveryDlgProjDlg::OnBnClickedBrowseSource() {
    const QString path = BrowseForTable(this);
    if (!path.isEmpty())
        m_editSourcePath->setText(path);
}

void CTarvenDBFRecoveryDlgProjDlg::OnBnClickedBrowseSchema() {
    const QString path = BrowseForTable(this);
    if (!path.isEmpty())
        m_editSchemaPath->setText(path);
}

// Each check stops at its first failure with a single notice and leaves the application object
// unchanged. The paths and choices are written, and the page swapped, only when every check
// passes.
void CTarvenDBFRecoveryDlgProjDlg::OnBnClickedNext() {
    CTarvenDBFRecoveryDlgProjApp& app = theApp();
    const QString sourcePath = m_editSourcePath->text();
    if (!IsExistingPath(sourcePath)) {
        ShowMessage(this, QString::fromUtf8(kInvalidSourceMessage), MessageKind::Notice);
        return;
    }
    if (const QString problem = TableFileProblem(sourcePath, false); !problem.isEmpty()) {
        ShowMessage(this, problem, MessageKind::Notice);
        return;
    }
    QString schemaPath;
    if (m_chkLoadSchema->isChecked()) {
        schemaPath = m_editSchemaPath->text();
        if (!IsExistingPath(schemaPath)) {
            ShowMessage(this, QString::fromUtf8(kInvalidSchemaMessage), MessageKind::Notice);
            return;
        }
        // Compared by file identity, not by text, so the donor cannot be the damaged table under
        // another name.
        if (IsSameFile(sourcePath, schemaPath)) {
            ShowMessage(this, QString::fromUtf8(kDonorIsTheTableMessage), MessageKind::Notice);
            return;
        }
        if (const QString problem = TableFileProblem(schemaPath, true); !problem.isEmpty()) {
            ShowMessage(this, problem, MessageKind::Notice);
            return;
        }
    }
    // CodePageFor is called only for its exception. A name it cannot map is reported before any
    // run starts, and its result is discarded.
    const QString codePage = m_comboCodePage->currentData().toString();
    try {
        CodePageFor(codePage);
    } catch (const std::invalid_argument&) {
        ShowMessage(this, UnreadableCodePageMessage(codePage), MessageKind::Notice);
        return;
    }
    // When the box is unchecked the stored donor path is empty, so a path typed earlier and then
    // disabled is ignored.
    app.m_strSchemaPath = schemaPath;
    app.m_strCodePage = codePage;
    app.m_bDeepScan = m_chkDeepScan->isChecked();

    // The earlier page stops its run (if any) and waits for it before it goes.
    delete m_pPreviewDlg.data();
    m_pPreviewDlg = new CTarvenDBFFilePreviewDlg(this);
    app.m_strSourcePath = sourcePath;
    m_pPreviewDlg->Create();
    m_pPreviewDlg->ShowOverOwner();
    // Hiding does not end DoModal's loop. The page stays alive as the owner of the preview page.
    hide();
}

}  // namespace tarven
