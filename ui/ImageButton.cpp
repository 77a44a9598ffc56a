/*
 * Shows one picture normally and another while the mouse is over the enabled button. SetImages
 * loads both pictures at one size, and the Enter and Leave events switch between them through
 * ShowImage.
 */
#include "ImageButton.h"

#include <QEvent>

#include "Artwork.h"
#include "ControlIds.h"

namespace tarven {

CImageButton::CImageButton(int id, const QString& text, QWidget* parent) : QToolButton(parent), m_id(id) {
    setObjectName(ControlName(id));
    setText(text);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setProperty("pushButton", true);
}

void CImageButton::SetImages(const QString& normal, const QString& hover, QSize size) {
    m_normal = QIcon(ArtworkPixmap(normal, size));
    // With no hover name the hover icon is a copy of the normal one, so the switch in ShowImage
    // changes nothing.
    m_hover = hover.isEmpty() ? m_normal : QIcon(ArtworkPixmap(hover, size));
    setIconSize(size);
    // Pictures set while the mouse is already over the button appear in their hover form at once,
    // without waiting for the next Enter.
    ShowImage(underMouse());
}

bool CImageButton::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            ShowImage(true);
            break;
        case QEvent::Leave:
            ShowImage(false);
            break;
        default:
            break;
    }
    // The base class still gets every event, so hover, press and focus handling go on as usual
    // after the picture is switched.
    return QToolButton::event(event);
}

void CImageButton::ShowImage(bool hover) {
    // Disabled buttons show the normal picture greyed out by the style.
    setIcon(hover && isEnabled() ? m_hover : m_normal);
}

}  // namespace tarven
