// The About box: the product's picture with its title, version and contact,
// and an OK button. Dragged by any point of the picture; Enter and Escape do
// nothing, only OK (or the window manager's close) ends it.
#pragma once

#include <QLabel>

#include "ImageButton.h"
#include "SkinnedDialog.h"

namespace tarven {

class CTarvenAboutDlg : public CSkinnedDialog {
    Q_OBJECT
public:
    explicit CTarvenAboutDlg(QWidget* owner = nullptr);

protected:
    bool OnInitDialog();

private:
    QLabel* m_staticPicture = nullptr;
    CImageButton* m_btnOK = nullptr;
};

}  // namespace tarven
