#include "CTarvenDBFRepairDlg.h"

#include "CTarvenDBFFilePreviewDlg.h"
#include "CTarvenDBFRecoveryDlgProjApp.h"
#include "ControlIds.h"
#include "DialogUnits.h"

namespace tarven {

CTarvenDBFRepairDlg::CTarvenDBFRepairDlg(CTarvenDBFFilePreviewDlg* owner) : CWizardPage(owner) {
    theApp().m_bProcessRunning = 0;
}

CTarvenDBFFilePreviewDlg* CTarvenDBFRepairDlg::PreviewDlg() const {
    return static_cast<CTarvenDBFFilePreviewDlg*>(parentWidget());
}

void CTarvenDBFRepairDlg::CreateControls() {
    CreateHeader();
    CreateHelpButton(DialogRect(8, 242, 55, 18));
    m_btnHome = CreateButton(IDC_BTN_HOME, QStringLiteral("Home"), DialogRect(65, 242, 55, 18));
    m_btnBack = CreateButton(IDC_BTN_BACK, QStringLiteral("Back"), DialogRect(250, 242, 55, 18));
    CreateCloseButton(DialogRect(370, 242, 55, 18));
    CreateTitleBarButtons();

    connect(m_btnHome, &QToolButton::clicked, this, &CTarvenDBFRepairDlg::OnBnClickedHome);
    connect(m_btnBack, &QToolButton::clicked, this, &CTarvenDBFRepairDlg::OnBnClickedBack);
}

bool CTarvenDBFRepairDlg::OnInitDialog() {
    CWizardPage::OnInitDialog();
    SetStandardLook(m_btnBack, StandardButton::Back);
    m_btnHome->SetImages(QStringLiteral("button_home"), QStringLiteral("button_home_hover"));
    m_btnHome->setToolTip(QStringLiteral("Click home button to get on the first page"));
    return true;
}

QString CTarvenDBFRepairDlg::BusyText() const {
    return QString::fromUtf8(kSaveBusyText);
}

void CTarvenDBFRepairDlg::OnBnClickedBack() {
    if (QWidget* owner = parentWidget())
        owner->show();
    DestroyWindow();
}

void CTarvenDBFRepairDlg::OnBnClickedHome() {
    hide();
    if (QWidget* owner = parentWidget())
        if (QWidget* source = owner->parentWidget())
            source->show();
}

}  // namespace tarven
