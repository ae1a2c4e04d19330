/*
 * Keeps the one Desktop that messages, dialogs, printing and links go through. A QtDesktop is made
 * on first use unless SetDesktop has installed another before.
 */
#include "shell/Desktop.h"

#include "shell/QtDesktop.h"

namespace {

std::unique_ptr<Desktop>& Current() {
    static std::unique_ptr<Desktop> desktop;
    return desktop;
}

}  // namespace

Desktop& TheDesktop() {
    auto& desktop = Current();
    if (!desktop) desktop = std::make_unique<QtDesktop>();
    return *desktop;
}

// Ownership of the old desktop passes to the caller, and it may be null. Installing null makes the
// next TheDesktop call create a fresh QtDesktop.
std::unique_ptr<Desktop> SetDesktop(std::unique_ptr<Desktop> desktop) {
    auto previous = std::move(Current());
    Current() = std::move(desktop);
    return previous;
}

MsgAnswer ShowMessage(const QString& text, const QString& title, MsgButtons buttons, MsgIcon icon,
                      MsgAnswer defaultButton) {
    MessageRequest request;
    request.text = text;
    request.title = title;
    request.buttons = buttons;
    request.icon = icon;
    request.defaultButton = defaultButton;
    return TheDesktop().Message(request);
}
