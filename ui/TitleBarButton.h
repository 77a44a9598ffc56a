// A borderless picture button drawn straight over the page background (the
// header artwork shows through): one picture while the mouse is over it,
// another otherwise. Used for the title-bar buttons and the schema hint.
#pragma once

#include <QPixmap>
#include <QToolButton>

namespace tarven {

class CTitleBarButton : public QToolButton {
    Q_OBJECT
public:
    CTitleBarButton(int id, QWidget* parent);

    // Pictures res/<normal>.svg and res/<hover>.svg at size; an empty hover
    // name uses the normal picture in both states.
    void SetIcons(const QString& normal, const QString& hover, QSize size);
    bool ShowsHoverIcon() const { return m_mouseOver; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPixmap m_normal;
    QPixmap m_hover;
    bool m_mouseOver = false;
};

}  // namespace tarven
