// The save page, opened by the preview page's Next. This first version is the
// page's frame with its navigation: Back to the preview page, Home to the
// source page, Help and Close; choosing a folder and saving come next.
#pragma once

#include "WizardPage.h"

namespace tarven {

class CTarvenDBFFilePreviewDlg;

class CTarvenDBFRepairDlg : public CWizardPage {
    Q_OBJECT
public:
    // owner: the preview page, whose rows are the ones to save.
    explicit CTarvenDBFRepairDlg(CTarvenDBFFilePreviewDlg* owner);

    void OnBnClickedBack();
    void OnBnClickedHome();

    CTarvenDBFFilePreviewDlg* PreviewDlg() const;

protected:
    void CreateControls() override;
    bool OnInitDialog() override;
    QString BusyText() const override;

private:
    CImageButton* m_btnHome = nullptr;
    CImageButton* m_btnBack = nullptr;
};

inline constexpr const char* kSaveBusyText = "Please wait while process is running.";

}  // namespace tarven
