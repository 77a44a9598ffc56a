#include "MessageBox.h"

#include "ProductInfo.h"

namespace tarven {
namespace {

MessageHook& Hook() {
    static MessageHook hook;
    return hook;
}

}  // namespace

QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& text, MessageKind kind) {
    const bool question = kind != MessageKind::Notice;
    QMessageBox box(kind == MessageKind::Question ? QMessageBox::Question : QMessageBox::Information,
                    QString::fromUtf8(kProductCaption), text,
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, owner);
    box.setDefaultButton(question ? QMessageBox::Yes : QMessageBox::Ok);
    // No owner means no parent window: keep it above the others all the same.
    if (!owner)
        box.setWindowModality(Qt::ApplicationModal);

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
