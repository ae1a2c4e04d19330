#include "system/SystemDialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "shell/Fonts.h"
#include "shell/frmMain.h"

SystemDialog::SystemDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setFont(SerifFont(9));
}

void SystemDialog::reject() {
    if (auto* cancel = findChild<QPushButton*>(QStringLiteral("cmdAbbrechen"))) cancel->click();
}

namespace {

bool IsEnter(const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

void SystemDialog::keyPressEvent(QKeyEvent* event) {
    // Enter in a field belongs to the field's own chain; there is no default button.
    if (IsEnter(event)) return;
    QDialog::keyPressEvent(event);
}

bool SystemDialog::eventFilter(QObject* watched, QEvent* event) {
    // Enter on a focused button presses it.
    if (IsEnter(event)) {
        if (auto* button = qobject_cast<QPushButton*>(watched)) {
            button->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QPushButton* SystemDialog::AddButton(const char* name, const QString& caption, QRect rect) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(rect);
    button->setAutoDefault(false);
    button->setDefault(false);
    button->installEventFilter(this);
    return button;
}

QLineEdit* SystemDialog::AddPasswordField(const char* name, QRect rect) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(rect);
    field->setFont(SansFont(8));
    field->setEchoMode(QLineEdit::Password);
    // Every character shows as "*".
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    return field;
}

QWidget* DialogOwner() { return ExistingMainForm(); }
