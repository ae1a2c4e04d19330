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

void SystemDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused button is pressed by Enter; in a field Enter belongs to the field's chain.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

QPushButton* SystemDialog::AddButton(const char* name, const QString& caption, QRect rect) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(rect);
    button->setAutoDefault(false);
    button->setDefault(false);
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
