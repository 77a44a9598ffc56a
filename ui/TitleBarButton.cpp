/*
 * A picture-only tool button that paints its hover picture while the mouse is over it and its
 * normal picture otherwise. SetIcons loads both pictures, event tracks Enter and Leave in
 * m_mouseOver, and paintEvent draws the chosen picture centred with no frame.
 */
#include "TitleBarButton.h"

#include <QEvent>
#include <QPainter>

#include "Artwork.h"
#include "ControlIds.h"

namespace tarven {

CTitleBarButton::CTitleBarButton(int id, QWidget* parent) : QToolButton(parent) {
    setObjectName(ControlName(id));
    setAutoRaise(true);
    // With no focus it never takes keyboard focus from the page's controls.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void CTitleBarButton::SetIcons(const QString& normal, const QString& hover, QSize size) {
    m_normal = ArtworkPixmap(normal, size);
    m_hover = hover.isEmpty() ? m_normal : ArtworkPixmap(hover, size);
    update();
}

// The event is still passed to QToolButton, so its own hover and click handling go on.
bool CTitleBarButton::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            m_mouseOver = true;
            update();
            break;
        case QEvent::Leave:
            m_mouseOver = false;
            update();
            break;
        default:
            break;
    }
    return QToolButton::event(event);
}

void CTitleBarButton::paintEvent(QPaintEvent*) {
    // No frame and no background: only the picture, centred.
    QPainter painter(this);
    // A disabled button shows its normal picture even under the mouse.
    const QPixmap& picture = m_mouseOver && isEnabled() ? m_hover : m_normal;
    if (picture.isNull())
        return;
    // The logical size is used, not the pixel count, so high-density pictures centre correctly.
    // Example: 36x28 button, 25x18 picture, top-left (5.5, 5).
    const QSizeF size = picture.deviceIndependentSize();
    const QPointF topLeft((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
    // Disabled buttons are drawn at 40 percent opacity.
    if (!isEnabled())
        painter.setOpacity(0.4);
    painter.drawPixmap(topLeft, picture);
}

}  // namespace tarven
