// A dialog without the window manager's frame, drawn in the program's dark
// look: it is dragged by any point of its background, and Enter and Escape
// never press a button or close it.
#pragma once

#include <QDialog>
#include <QPoint>

namespace tarven {

class CSkinnedDialog : public QDialog {
    Q_OBJECT
public:
    CSkinnedDialog(QWidget* owner, QSize sizeInDialogUnits, bool ownTaskbarEntry);

    // Places the dialog in the middle of the screen's free area. Once placed,
    // the dialog keeps its place (or where the user dragged it) when it is
    // hidden and shown again.
    void CenterOnScreen();

protected:
    // Called for every key and mouse event of the dialog and its controls
    // before they see it; true swallows the event. Swallows Enter and Escape.
    virtual bool PreTranslateMessage(QObject* target, QEvent* event);
    // Watches the controls created so far; call once they all exist.
    void InstallKeyboardFilter();

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Dragging: a press on the background (or on a picture or text, which
    // pass the mouse on) is taken as a press on a caption and moves the window.
    void OnNcHitTest(QMouseEvent* event);
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_dragging = false;
    QPoint m_dragOffset;  // press position relative to the window's top-left corner
};

// A key press of Enter (either key) or Escape: the keys the dialogs swallow.
bool IsEnterOrEscape(const QEvent* event);

}  // namespace tarven
