/*
 * Builds the repair report once as a list of typed lines and renders it twice: joined into plain
 * text for Copy and Save as text..., and into a rich text document for the window, so the two
 * cannot differ in wording. The constructor lays out the title, the read-only text area and three
 * buttons, then calls ShowReport, which fills both m_text and the shown document. Copy and Save
 * use only m_text. SaveTo writes it through QSaveFile and returns a message rather than showing
 * one; OnBnClickedSaveAs shows that message when it is not empty.
 */
#include "ReportWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <vector>

#include "ControlIds.h"
#include "DialogUnits.h"
#include "MessageBox.h"

namespace tarven {
namespace {

// One line of the report; the window and the plain text are made from the same lines.
struct ReportLine {
    // Plain lines appear as they are, Heading lines are bold and coloured in the window, Item
    // lines get a bullet, and Blank lines separate the sections.
    enum class Kind { Plain, Heading, Item, Blank };
    Kind kind;
    QString text;
};

constexpr const char* kBullet = "\u2022 ";

// Builds the lines in reading order. A report with one repair and no losses or notes gives: Table
// line, blank, Repairs, one item, blank, Losses, None., blank, Notes, None., blank, Status line,
// twelve lines in all.
std::vector<ReportLine> ReportLines(const QString& tablePath, const dbf::Dbf_RepairReport& report,
                                    const QString& status) {
    using Kind = ReportLine::Kind;
    std::vector<ReportLine> lines;
    lines.push_back({Kind::Plain, QStringLiteral("Table: ") + tablePath});
    // The section titles and their order are fixed here; the report supplies only each section's
    // sentences, each of which becomes one item.
    const std::pair<const char*, std::vector<std::string>> sections[] = {
        {"Repairs", report.Repairs()},
        {"Losses", report.Losses()},
        {"Notes", report.Notes()},
    };
    for (const auto& [title, sentences] : sections) {
        lines.push_back({Kind::Blank, QString()});
        lines.push_back({Kind::Heading, QString::fromUtf8(title)});
        // An empty section still gets its heading with None. beneath it, so all three headings
        // always appear.
        if (sentences.empty())
            lines.push_back({Kind::Plain, QString::fromUtf8(kReportNothing)});
        for (const std::string& sentence : sentences)
            lines.push_back({Kind::Item, QString::fromStdString(sentence)});
    }
    lines.push_back({Kind::Blank, QString()});
    lines.push_back({Kind::Plain, QStringLiteral("Status: ") + status});
    return lines;
}

// Only items get the bullet prefix; in the window the hanging indent is measured from that same
// prefix.
QString PlainLine(const ReportLine& line) {
    return line.kind == ReportLine::Kind::Item ? QString::fromUtf8(kBullet) + line.text : line.text;
}

}  // namespace

// Every line, the last one included, ends in a newline, and Blank lines become empty lines, so one
// empty line separates the sections.
QString RepairReportText(const QString& tablePath, const dbf::Dbf_RepairReport& report,
                         const QString& status) {
    QString text;
    for (const ReportLine& line : ReportLines(tablePath, report, status))
        text += PlainLine(line) + QLatin1Char('\n');
    return text;
}

// A closing period is added only when the reason lacks one: Permission denied ends as "...:
// Permission denied.", while a reason already ending in a period is left alone.
QString ReportNotSavedMessage(const QString& path, const QString& reason) {
    QString text = QStringLiteral("The report could not be saved to %1: %2").arg(path, reason);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

CReportWindow::CReportWindow(QWidget* owner, const QString& tablePath, const dbf::Dbf_RepairReport& report,
                             const QString& status)
    : CSkinnedDialog(owner, QSize(360, 250), false), m_strTablePath(tablePath) {
    setObjectName(QStringLiteral("RepairReport"));
    setWindowTitle(QString::fromUtf8(kReportTitle));
    setAccessibleName(QString::fromUtf8(kReportTitle));
    setAccessibleDescription(QStringLiteral("What was repaired and what was lost in ") + tablePath);
    // Without the window manager's frame it lies on the page it came from: an edge sets it apart.
    setStyleSheet(QStringLiteral("QDialog#RepairReport { border: 1px solid #6a6e76; }"));

    // The title is bold at 1.25 times the dialog font's point size, so 9 pt becomes 11.25 pt.
    m_staticTitle = new QLabel(QString::fromUtf8(kReportTitle), this);
    m_staticTitle->setProperty("role", "status");
    QFont titleFont = m_staticTitle->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    m_staticTitle->setFont(titleFont);
    m_staticTitle->setGeometry(DialogRect(7, 5, 200, 12));

    m_editReport = new QTextEdit(this);
    m_editReport->setObjectName(ControlName(IDC_EDIT_REPORT));
    m_editReport->setAccessibleName(QStringLiteral("Report"));
    // Read-only but selectable by mouse and keyboard, so parts can be copied; with
    // setTabChangesFocus, Tab moves on to the buttons.
    m_editReport->setReadOnly(true);
    m_editReport->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_editReport->setTabChangesFocus(true);
    m_editReport->setGeometry(DialogRect(7, 20, 346, 202));

    // Right-aligned in the order they are read, as Back, Next and Close on the pages.
    m_btnCopy = new CImageButton(IDC_BTN_COPY_REPORT, QStringLiteral("Copy"), this);
    // The buttons sit 5 units apart, and Close ends at 298 + 55 = 353, the same right edge as the
    // report area (7 + 346).
    m_btnCopy->setGeometry(DialogRect(143, 227, 55, 18));
    m_btnSave = new CImageButton(IDC_BTN_SAVE_REPORT, QStringLiteral("Save as text..."), this);
    m_btnSave->setGeometry(DialogRect(203, 227, 90, 18));
    m_btnClose = new CImageButton(IDC_BTN_CLOSE, QStringLiteral("Close"), this);
    m_btnClose->setGeometry(DialogRect(298, 227, 55, 18));

    m_btnCopy->SetImages(QStringLiteral("button_report"), QStringLiteral("button_report_hover"));
    m_btnCopy->setToolTip(QStringLiteral("Copy the whole report to the clipboard"));
    m_btnSave->SetImages(QStringLiteral("button_save"), QStringLiteral("button_save_hover"));
    m_btnSave->setToolTip(QStringLiteral("Save the report as a text file"));
    m_btnClose->SetImages(QStringLiteral("button_close"), QStringLiteral("button_close_hover"));
    m_btnClose->setToolTip(QStringLiteral("Close the report"));
    // Screen readers get each button's visible caption as its name.
    for (CImageButton* button : {m_btnCopy, m_btnSave, m_btnClose})
        button->setAccessibleName(button->text());

    connect(m_btnCopy, &QToolButton::clicked, this, &CReportWindow::OnBnClickedCopy);
    connect(m_btnSave, &QToolButton::clicked, this, &CReportWindow::OnBnClickedSaveAs);
    // Close accepts the dialog; no button here rejects it.
    connect(m_btnClose, &QToolButton::clicked, this, &QDialog::accept);

    ShowReport(report, status);
    InstallKeyboardFilter();
    m_btnClose->setFocus();
}

// Fills m_text and the shown document from the same ReportLines, so Copy and Save as text give
// what the window shows, without the bold and colour.
void CReportWindow::ShowReport(const dbf::Dbf_RepairReport& report, const QString& status) {
    m_text = RepairReportText(m_strTablePath, report, status);

    // The same lines as the text, with headings in bold and each item hanging
    // from its bullet.
    auto* document = new QTextDocument(m_editReport);
    document->setDefaultFont(font());
    QTextCursor cursor(document);
    // The bullet's width in the dialog font: a left margin of that width with the same negative
    // first-line indent puts the bullet at the margin's edge and lines wrapped from a long item
    // under its first word.
    const int indent = fontMetrics().horizontalAdvance(QString::fromUtf8(kBullet));
    bool first = true;
    for (const ReportLine& line : ReportLines(m_strTablePath, report, status)) {
        QTextBlockFormat block;
        QTextCharFormat chars;
        if (line.kind == ReportLine::Kind::Heading) {
            chars.setFontWeight(QFont::Bold);
            chars.setForeground(QColor(0xf0b25e));
        }
        if (line.kind == ReportLine::Kind::Item) {
            block.setLeftMargin(indent);
            block.setTextIndent(-indent);
        }
        // A new document already holds one empty block; the first line takes that block's format
        // instead of inserting another block, which would leave an empty line at the top.
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        first = false;
        cursor.insertText(PlainLine(line), chars);
    }
    // The document was created with the text edit as its parent, so it is deleted along with the
    // edit.
    m_editReport->setDocument(document);
}

void CReportWindow::OnBnClickedCopy() {
    QApplication::clipboard()->setText(m_text);
}

// Beside the table, named after it without its last extension: /data/sales.old.dbf gives
// /data/sales.old_report.txt. With no table path, or with a folder, it offers a bare report.txt.
QString CReportWindow::SuggestedFileName() const {
    const QFileInfo table(m_strTablePath);
    if (m_strTablePath.isEmpty() || table.isDir())
        return QStringLiteral("report.txt");
    return table.dir().filePath(table.completeBaseName() + QStringLiteral("_report.txt"));
}

void CReportWindow::OnBnClickedSaveAs() {
    // Qt's own dialog, as for the tables: the same look on every desktop. It
    // opens in the table's folder, never where some earlier dialog was left.
    const QString suggested = SuggestedFileName();
    // The dialog starts in the suggested file's folder; for the bare report.txt that is the
    // current working folder, made absolute.
    QFileDialog dialog(this, QStringLiteral("Save the repair report as text"),
                       QFileInfo(suggested).absolutePath());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilter(QStringLiteral("Text files (*.txt)"));
    // A name typed without an extension gets .txt added.
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(suggested);
    // Nothing is written when the dialog is cancelled or returns no file.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString problem = SaveTo(dialog.selectedFiles().constFirst());
    // Only a failure is reported; a successful save stays silent.
    if (!problem.isEmpty())
        ShowMessage(this, problem, MessageKind::Notice);
}

QString CReportWindow::SaveTo(const QString& path) const {
    // Written whole or not at all: a failed save leaves any earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return ReportNotSavedMessage(path, file.errorString());
    const QByteArray bytes = m_text.toUtf8();
    // The text goes out as UTF-8 with no byte order mark; a short write counts as a failure just
    // as a failed commit does, and both report file.errorString().
    if (file.write(bytes) != bytes.size() || !file.commit())
        return ReportNotSavedMessage(path, file.errorString());
    // An empty string means saved; the caller tests isEmpty().
    return QString();
}

}  // namespace tarven
