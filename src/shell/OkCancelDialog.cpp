/*
 * Walks Enter through a dialog's fields with an event filter and turns Escape or a window close
 * into a click on the cancel button. A derived dialog creates its controls first and then hands
 * them to SetChain; until then Enter is not watched in the fields and reject() has no button to
 * click. No click handlers are connected here, so the derived dialog must connect its own and end
 * through Finish, which leaves the result in the shared application state.
 */
#include "shell/OkCancelDialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/AppState.h"
#include "shell/WindowRules.h"

namespace {

// Enter on the keypad carries KeypadModifier, so that flag is masked out; Enter together with
// Shift, Ctrl or Alt does not count.
bool IsEnter(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           !(key->modifiers() & ~Qt::KeypadModifier);
}

}  // namespace

OkCancelDialog::OkCancelDialog(QWidget* parent)
    : OkCancelDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint, true) {}

OkCancelDialog::OkCancelDialog(QWidget* parent, Qt::WindowFlags flags, bool modal)
    : QDialog(parent, flags) {
    InstallWindowRules();
    setModal(modal);
}

void OkCancelDialog::EnterInField(QWidget*) {}

// QDialog calls this for Escape and for a window close. The base version is not called, so a
// disabled cancel button keeps the dialog open.
void OkCancelDialog::reject() {
    if (cancel_ && cancel_->isEnabled()) cancel_->click();
}

QLabel* OkCancelDialog::AddLabel(const char* name, const QString& text, QRect rect) {
    auto* label = new QLabel(text, this);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    return label;
}

QLineEdit* OkCancelDialog::AddField(const char* name, QRect rect, bool masked, QLabel* label) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(rect);
    if (masked) MaskPassword(field);
    if (label) {
        label->setBuddy(field);
        WidenToCaption(label, field->x() - 2);
    }
    return field;
}

QPushButton* OkCancelDialog::AddButton(const char* name, const QString& caption, QRect rect) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(rect);
    // Enter belongs to the fields' chain, never to a default button.
    button->setAutoDefault(false);
    button->setDefault(false);
    // With autoDefault and default both off, QPushButton ignores Enter by itself, so eventFilter
    // has to do the click.
    button->installEventFilter(this);
    return button;
}

void OkCancelDialog::SetChain(const QList<QWidget*>& fields, QPushButton* cancel, QPushButton* ok,
                              ChainEnd end, TabOrder order) {
    chain_ = fields;
    cancel_ = cancel;
    ok_ = ok;
    end_ = end;
    QWidget* previous = nullptr;
    for (QWidget* field : fields) {
        field->installEventFilter(this);
        if (order == TabOrder::FieldsThenButtons && previous) setTabOrder(previous, field);
        previous = field;
    }
    if (order == TabOrder::AsCreated) return;
    if (previous) setTabOrder(previous, cancel);
    setTabOrder(cancel, ok);
}

// QDialog's own result code is not set here, so exec() cannot tell the buttons apart. DialogResult
// must be written before hide() lets the caller run on.
void OkCancelDialog::Finish(int result, QWidget* focus) {
    App().DialogResult = static_cast<std::int16_t>(result);
    if (focus) focus->setFocus();
    // Hiding ends the modal loop; the caller reads DialogResult and the fields.
    hide();
}

void OkCancelDialog::keyPressEvent(QKeyEvent* event) {
    // Enter reaching the dialog itself does nothing: there is no default button.
    if (IsEnter(event)) return;
    QDialog::keyPressEvent(event);
}

// With three fields, Enter at index 1 moves the focus to index 2, and Enter there goes to ok_. The
// key is consumed even when the button is disabled, so the field itself does not see it.
bool OkCancelDialog::eventFilter(QObject* watched, QEvent* event) {
    if (IsEnter(event)) {
        if (auto* button = qobject_cast<QPushButton*>(watched)) {
            if (button->isEnabled()) button->click();
            return true;
        }
        const qsizetype at = chain_.indexOf(qobject_cast<QWidget*>(watched));
        if (at >= 0) {
            EnterInField(chain_[at]);
            if (at + 1 < chain_.size()) {
                // The tab reason makes a line edit select its whole text, so that typing replaces
                // it.
                chain_[at + 1]->setFocus(Qt::TabFocusReason);
            } else if (ok_ && end_ == ChainEnd::FocusOk) {
                ok_->setFocus(Qt::TabFocusReason);
            } else if (ok_ && ok_->isEnabled()) {
                ok_->click();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void MaskPassword(QLineEdit* field) {
    field->setEchoMode(QLineEdit::Password);
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}
