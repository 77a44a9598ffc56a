// The source page, the wizard's first page and the application's main window:
// the user names the damaged table, optionally a healthy table whose layout
// is borrowed, the code page its text is in (Automatic by default), and
// whether the deep scan may rebuild a layout the records contradict. Next
// checks both paths and the code page, hands them to the application object
// and opens the preview page, which starts the recovery.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "WizardPage.h"

namespace tarven {

class CTarvenDBFFilePreviewDlg;

class CTarvenDBFRecoveryDlgProjDlg : public CWizardPage {
    Q_OBJECT
public:
    CTarvenDBFRecoveryDlgProjDlg();
    ~CTarvenDBFRecoveryDlgProjDlg() override;

    // Creates the page if needed and runs it modally until EndModal: hiding
    // the page behind the later pages does not end the run.
    int DoModal();
    // Ends the modal run once control is back in its loop; result is what DoModal returns.
    void EndModal(int result);

    void OnBnClickedNext();
    void OnBnClickedBrowseSource();
    void OnBnClickedBrowseSchema();
    void OnBnClickedLoadSchema();
    void OnBnClickedSchemaInfo();

    // The preview page made by the last accepted Next, while it lives.
    CTarvenDBFFilePreviewDlg* PreviewDlg() const;

protected:
    QString HelpTopic() const override { return QStringLiteral("source_page.html"); }
    void CreateControls() override;
    bool OnInitDialog() override;

private:
    QIcon m_hIcon;
    QGroupBox* m_groupSource = nullptr;
    CImageButton* m_btnBrowseSource = nullptr;
    QLineEdit* m_editSourcePath = nullptr;
    CImageButton* m_btnNext = nullptr;
    QPointer<CTarvenDBFFilePreviewDlg> m_pPreviewDlg;
    QCheckBox* m_chkLoadSchema = nullptr;
    QLineEdit* m_editSchemaPath = nullptr;
    CImageButton* m_btnBrowseSchema = nullptr;
    CTitleBarButton* m_btnSchemaInfo = nullptr;
    QLabel* m_staticCodePage = nullptr;
    QComboBox* m_comboCodePage = nullptr;  // item data: the code page's name, empty for Automatic
    QCheckBox* m_chkDeepScan = nullptr;
    QEventLoop* m_pModalLoop = nullptr;  // while DoModal runs
    int m_nModalResult = 0;
};

inline constexpr const char* kInvalidSourceMessage = "Please select valid file path to continue the process.";
inline constexpr const char* kInvalidSchemaMessage = "Please select valid DBF file path to load schema.";
inline constexpr const char* kDonorIsTheTableMessage =
    "The donor must be another file: the table named to lend its layout is the table to repair itself. "
    "Please name a healthy table of the same structure.";

// What keeps the file at path (which exists) from being read as a table, in a
// sentence for the user; empty when nothing does. It must be a regular file
// that can be opened for reading, at least as long as a table's header, and
// not plain text. donor: the file is named to lend its layout.
QString TableFileProblem(const QString& path, bool donor);
// True when both paths name the same file (device and inode), whatever links
// or spellings lead to it.
bool IsSameFile(const QString& first, const QString& second);
inline constexpr const char* kSchemaInfoTip =
    "Select this option to load schema from another DBF file for recovery.";
inline constexpr const char* kDeepScanText = "Reconstruct a lost layout from the records (deep scan)";
inline constexpr const char* kDeepScanTip =
    "Let the records judge the table's layout: where the header lies, the layout is rebuilt from the "
    "descriptors that survive, a donor, or the records' own pattern, and records out of step are followed. "
    "A sound table reads exactly as without it.";
inline constexpr const char* kCodePageTip =
    "The code page of the table's text. Automatic reads it in the code page the table declares, or guesses "
    "it from the text.";

// True when something exists at the path exactly as typed (a folder too).
bool IsExistingPath(const QString& path);

}  // namespace tarven
