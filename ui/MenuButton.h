// A picture button that opens a menu below itself. When the user picks an
// item, the button records the item's command id and reports its own click
// through commandChosen(); a menu dismissed without a choice reports nothing.
#pragma once

#include "ImageButton.h"

class QMenu;

namespace tarven {

class CMenuButton : public CImageButton {
    Q_OBJECT
public:
    CMenuButton(int id, const QString& text, QWidget* parent);

    // The menu it opens (not owned, used by this button only). Each action
    // carries its command id as data.
    void SetMenu(QMenu* menu);
    QMenu* Menu() const { return m_menu; }
    // The command id of the item picked last, 0 before any pick.
    int MenuResult() const { return m_nMenuResult; }

    // Shows the menu below the button, left edges aligned; returns at once.
    void ShowMenu();

signals:
    void commandChosen();

protected:
    // Enter, Space and Down open the menu, as a click does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QMenu* m_menu = nullptr;
    int m_nMenuResult = 0;
};

}  // namespace tarven
