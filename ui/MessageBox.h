// Every message the program shows to the user goes through ShowMessage: a
// QMessageBox captioned with the product name, with the icon and buttons of
// its kind and the given owner (none at start-up and for the help file).
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace tarven {

enum class MessageKind {
    Notice,        // information icon, OK
    Question,      // question icon, Yes and No
    StopQuestion,  // information icon, Yes and No
};

// Shows the message modally and returns the button that closed it. Only
// QMessageBox::Yes counts as consent.
// shown, when given, points at the box while it is open, so that its owner
// can close it (QMessageBox::done) when what it asks about is over.
QMessageBox::StandardButton ShowMessage(QWidget* owner, const QString& text, MessageKind kind,
                                        QPointer<QMessageBox>* shown = nullptr);

// True when the user answered the question with Yes.
bool AskYesNo(QWidget* owner, const QString& text, MessageKind kind = MessageKind::Question);

// Test hook: called with the fully built box instead of running it; the
// answer it returns is taken as the button pressed. std::nullopt lets the box
// run as usual. An empty hook removes it.
using MessageHook = std::function<std::optional<QMessageBox::StandardButton>(QMessageBox& box)>;
void SetMessageHook(MessageHook hook);

}  // namespace tarven
