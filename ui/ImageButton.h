// A push button with a 24 x 24 picture beside its text: one picture normally,
// another while the mouse is over it. It is never a default button, so Enter
// does not press it.
#pragma once

#include <QIcon>
#include <QToolButton>

namespace tarven {

class CImageButton : public QToolButton {
    Q_OBJECT
public:
    CImageButton(int id, const QString& text, QWidget* parent);

    // Pictures res/<normal>.svg and res/<hover>.svg; an empty hover name keeps
    // the normal picture under the mouse too.
    void SetImages(const QString& normal, const QString& hover, QSize size = QSize(24, 24));
    int Id() const { return m_id; }

protected:
    bool event(QEvent* event) override;

private:
    void ShowImage(bool hover);

    int m_id;
    QIcon m_normal;
    QIcon m_hover;
};

}  // namespace tarven
