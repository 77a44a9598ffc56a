/*
 * Opens the assigned menu on a click, or on Return, Enter or Down. When the user picks an item,
 * the button stores that action's integer data as the result and emits commandChosen.
 */
#include "MenuButton.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace tarven {

CMenuButton::CMenuButton(int id, const QString& text, QWidget* parent) : CImageButton(id, text, parent) {
    connect(this, &QToolButton::clicked, this, &CMenuButton::ShowMenu);
}

void CMenuButton::SetMenu(QMenu* menu) {
    // Every connection from the previous menu to this button is dropped first, so that menu can no
    // longer overwrite the result.
    if (m_menu)
        disconnect(m_menu, nullptr, this, nullptr);
    m_menu = menu;
    if (m_menu)
        connect(m_menu, &QMenu::triggered, this, [this](QAction* action) {
            // An action that has no integer data gives 0.
            m_nMenuResult = action->data().toInt();
            emit commandChosen();
        });
}

void CMenuButton::ShowMenu() {
    // The menu appears at the button's bottom-left corner, mapped to screen coordinates.
    if (m_menu)
        m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void CMenuButton::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Down:
            ShowMenu();
            // The key is accepted so it does not reach the parent widget.
            event->accept();
            return;
        default:
            CImageButton::keyPressEvent(event);
    }
}

}  // namespace tarven
