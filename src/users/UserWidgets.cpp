/*
 * Creates the labels, line edits and push buttons of the user dialogs with an object name and a
 * fixed place; each is a child of the given parent, which deletes it, so callers must not.
 */
#include "users/UserWidgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace users {

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    return label;
}

QLineEdit* MakeField(QWidget* parent, const char* name, QRect geometry, bool masked) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(geometry);
    if (masked) {
        field->setEchoMode(QLineEdit::Password);
        field->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    }
    return field;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // In a QDialog push buttons are auto-default, and Enter in a field could then press one;
    // switching both properties off prevents that.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace users
