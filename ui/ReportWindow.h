// The repair report of a preview run, in plain words: the table, what was
// repaired, what was lost, what is worth knowing, and how the run ended.
// Copy puts the whole report on the clipboard as plain text; Save as text...
// writes the same text to a UTF-8 file. Only Close (or the window manager's
// close) ends the window; Enter and Escape do nothing, as on the pages.
#pragma once

#include <QLabel>
#include <QString>
#include <QTextEdit>

#include "Dbf_RepairReport.h"
#include "ImageButton.h"
#include "SkinnedDialog.h"

namespace tarven {

inline constexpr int IDC_EDIT_REPORT = 1047;
inline constexpr int IDC_BTN_COPY_REPORT = 1048;
inline constexpr int IDC_BTN_SAVE_REPORT = 1049;

inline constexpr const char* kReportTitle = "Repair report";
inline constexpr const char* kReportNothing = "None.";

// The whole report as plain text: the table, then Repairs, Losses and Notes
// (a bulleted line each, or "None."), then the status line. Lines end in "\n".
QString RepairReportText(const QString& tablePath, const dbf::Dbf_RepairReport& report,
                         const QString& status);

// What Save as text... says when the file cannot be written, naming it.
QString ReportNotSavedMessage(const QString& path, const QString& reason);

class CReportWindow : public CSkinnedDialog {
    Q_OBJECT
public:
    CReportWindow(QWidget* owner, const QString& tablePath, const dbf::Dbf_RepairReport& report,
                  const QString& status);

    // The report as Copy and Save as text... give it.
    const QString& Text() const { return m_text; }

    void OnBnClickedCopy();
    void OnBnClickedSaveAs();
    // Writes the report to path as UTF-8; an empty string when it went well,
    // otherwise the message for the user.
    QString SaveTo(const QString& path) const;

    // Where Save as text... first offers to write: beside the table, named after it.
    QString SuggestedFileName() const;

private:
    void ShowReport(const dbf::Dbf_RepairReport& report, const QString& status);

    QString m_strTablePath;
    QString m_text;

    QLabel* m_staticTitle = nullptr;
    QTextEdit* m_editReport = nullptr;
    CImageButton* m_btnCopy = nullptr;
    CImageButton* m_btnSave = nullptr;
    CImageButton* m_btnClose = nullptr;
};

}  // namespace tarven
