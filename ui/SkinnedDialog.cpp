/*
 * A frameless fixed-size dialog that moves when its background is dragged and swallows Enter and
 * Escape. Key events reach PreTranslateMessage by two paths: keyPressEvent for keys the dialog
 * itself receives, and eventFilter for keys sent to child controls once InstallKeyboardFilter has
 * run. Dragging first asks the window manager for a system move; if that is refused,
 * mousePressEvent, mouseMoveEvent and mouseReleaseEvent move the window by hand, sharing
 * m_dragging and m_dragOffset.
 */
#include "SkinnedDialog.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include "DialogUnits.h"
#include "MenuButton.h"
#include "ProductInfo.h"

namespace tarven {

bool IsEnterOrEscape(const QEvent* event) {
    // Only key presses count, so key releases and every other event type are never swallowed.
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

CSkinnedDialog::CSkinnedDialog(QWidget* owner, QSize sizeInDialogUnits, bool ownTaskbarEntry)
    : QDialog(owner) {
    // Qt::Window makes a top-level window of its own; Qt::Dialog makes it a dialog of the owner.
    setWindowFlags((ownTaskbarEntry ? Qt::Window : Qt::Dialog) | Qt::FramelessWindowHint);
    // DialogSize turns dialog units into a fixed pixel size, so the user cannot resize the dialog.
    setFixedSize(DialogSize(sizeInDialogUnits.width(), sizeInDialogUnits.height()));
    setWindowTitle(QString::fromUtf8(kProductCaption));
}

void CSkinnedDialog::CenterOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Centres within the free area, for example x = 0 + (1920 - 860) / 2 = 530.
    const QRect area = screen->availableGeometry();
    // An explicit move: the toolkit no longer re-centres the dialog each time it is shown.
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

bool CSkinnedDialog::PreTranslateMessage(QObject* target, QEvent* event) {
    if (!IsEnterOrEscape(event))
        return false;
    // The menu button opens its menu on Enter before the filter applies.
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter is let through to a menu button, but Escape is still swallowed there.
    if (qobject_cast<CMenuButton*>(target) && key->key() != Qt::Key_Escape)
        return false;
    return true;
}

// Children created after this call are not watched.
void CSkinnedDialog::InstallKeyboardFilter() {
    // Only the controls inside this window: menus and message boxes have their own keys.
    for (QWidget* child : findChildren<QWidget*>())
        if (child->window() == this)
            child->installEventFilter(this);
}

bool CSkinnedDialog::eventFilter(QObject* watched, QEvent* event) {
    // Returning true stops the event from reaching the watched control.
    if (PreTranslateMessage(watched, event))
        return true;
    return QDialog::eventFilter(watched, event);
}

void CSkinnedDialog::keyPressEvent(QKeyEvent* event) {
    // Accepting the event keeps QDialog from treating Enter as the default button or Escape as
    // reject.
    if (PreTranslateMessage(this, event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CSkinnedDialog::mousePressEvent(QMouseEvent* event) {
    // Only a left press starts a drag; a press taken by a child control never reaches here.
    if (event->button() != Qt::LeftButton)
        return QDialog::mousePressEvent(event);
    OnNcHitTest(event);
}

void CSkinnedDialog::OnNcHitTest(QMouseEvent* event) {
    // The window manager moves the window where it can; otherwise we do.
    event->accept();
    // startSystemMove returns false when the window manager cannot move the window; then
    // m_dragOffset is recorded. Example: a press at (500,300) with the frame at (400,250) gives an
    // offset of (100,50).
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CSkinnedDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        // Continuing that example, the mouse at (520,310) moves the window to (420,260).
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CSkinnedDialog::mouseReleaseEvent(QMouseEvent* event) {
    // Ends only a hand-made drag; other releases go to QDialog.
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

}  // namespace tarven
