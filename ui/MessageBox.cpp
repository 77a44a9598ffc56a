#include "MessageBox.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

#include "ProductInfo.h"

namespace tarven {
namespace {

// A message box is as wide as its text, which leaves a short message's
// caption cut in the title bar; a strut keeps room for the whole caption
// (in a title bar's larger font) and the window manager's buttons.
void MakeRoomForCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid)
        return;
    const int width = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) * 3 / 2 + 120;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

MessageHook& Hook() {
    static MessageHook hook;
    return hook;
}

}  // namespace

QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& text, MessageKind kind,
                                        QPointer<QMessageBox>* shown) {
    const bool question = kind != MessageKind::Notice;
    QMessageBox box(kind == MessageKind::Question ? QMessageBox::Question : QMessageBox::Information,
                    QString::fromUtf8(kProductCaption), text,
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    box.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
    MakeRoomForCaption(box);
    // No owner means no parent window: keep it above the others all the same.
    if (!owner)
        box.setWindowModality(Qt::ApplicationModal);

    if (shown)
        *shown = &box;
    if (const MessageHook& hook = Hook())
        if (std::optional<QMessageBox::StandardButton> answer = hook(box))
            return *answer;
    return QMessageBox::StandardButton(box.exec());
}

bool AskYesNo(QWidget* owner, const QString& text, MessageKind kind) {
    return ShowMessage(owner, text, kind) == QMessageBox::Yes;
}

void SetMessageHook(MessageHook hook) {
    Hook() = std::move(hook);
}

}  // namespace tarven
