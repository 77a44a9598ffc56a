/*
 * Builds the About box from a label holding a full-size picture and an OK button placed over it.
 * The constructor fills both through OnInitDialog, and a click on OK ends the dialog with accept.
 */
#include "CTarvenAboutDlg.h"

#include "Artwork.h"
#include "ControlIds.h"
#include "DialogUnits.h"

namespace tarven {

CTarvenAboutDlg::CTarvenAboutDlg(QWidget* owner) : CSkinnedDialog(owner, QSize(220, 124), false) {
    setObjectName(QStringLiteral("144"));
    setAccessibleName(QStringLiteral("About Tarvenholtix DBF Repair"));
    m_staticPicture = new QLabel(this);
    m_staticPicture->setGeometry(DialogRect(0, 0, 220, 124));
    m_staticPicture->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_btnOK = new CImageButton(IDOK, QStringLiteral("OK"), this);
    m_btnOK->setGeometry(DialogRect(94, 93, 50, 14).adjusted(-4, -2, 4, 2));
    connect(m_btnOK, &QToolButton::clicked, this, &QDialog::accept);

    OnInitDialog();
    InstallKeyboardFilter();
}

bool CTarvenAboutDlg::OnInitDialog() {
    // The picture is rendered at a fixed 330x201 pixels, not derived from the label's 220x124 box;
    // the top-left alignment anchors it there.
    m_staticPicture->setPixmap(ArtworkPixmap(QStringLiteral("about"), QSize(330, 201)));
    m_btnOK->SetImages(QStringLiteral("button_ok"), QString(), QSize(20, 20));
    m_btnOK->setToolTip(QStringLiteral("OK"));
    m_btnOK->setFocus();
    return true;
}

}  // namespace tarven
