#include "books/frmNewUser.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/AppState.h"
#include "shell/Twips.h"

namespace {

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
        field->setStyleSheet(
            QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));  // "*"
    }
    return field;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    // Enter belongs to the fields' own chain, never to a default button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

frmNewUser::frmNewUser(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmNewUser"));
    setWindowTitle(QStringLiteral("Neuer Benutzer"));
    setModal(true);
    setFixedSize(Tw(4200), Tw(2220));

    MakeLabel(this, "lblUName", QStringLiteral("Benutzername"), TwRect(240, 240, 1300, 288));
    MakeLabel(this, "lblUPassword", QStringLiteral("Paßwort"), TwRect(240, 660, 1300, 288));
    MakeLabel(this, "lblUVerify", QStringLiteral("Bestätigung"), TwRect(240, 1080, 1300, 288));
    txtUName = MakeField(this, "txtUName", TwRect(1620, 240, 2340, 288), false);
    txtUPassword = MakeField(this, "txtUPassword", TwRect(1620, 660, 2340, 288), true);
    txtUVerify = MakeField(this, "txtUVerify", TwRect(1620, 1080, 2340, 288), true);
    cmdAbbrechen = MakeButton(this, "cmdAbbrechen", QStringLiteral("&Abbrechen"),
                              TwRect(240, 1560, 1500, 372));
    cmdOK = MakeButton(this, "cmdOK", QStringLiteral("&O K"), TwRect(2460, 1560, 1500, 372));

    connect(txtUName, &QLineEdit::returnPressed, this, [this] { txtUPassword->setFocus(); });
    connect(txtUPassword, &QLineEdit::returnPressed, this, [this] { txtUVerify->setFocus(); });
    connect(txtUVerify, &QLineEdit::returnPressed, this, [this] {
        if (cmdOK->isEnabled()) cmdOK->click();
    });
    connect(cmdOK, &QPushButton::clicked, this, [this] { Finish(1); });
    connect(cmdAbbrechen, &QPushButton::clicked, this, [this] { Finish(2); });
    setTabOrder(txtUName, txtUPassword);
    setTabOrder(txtUPassword, txtUVerify);
    setTabOrder(txtUVerify, cmdAbbrechen);
    setTabOrder(cmdAbbrechen, cmdOK);
}

void frmNewUser::reject() {
    if (cmdAbbrechen->isEnabled()) cmdAbbrechen->click();
}

void frmNewUser::Finish(int result) {
    App().DialogResult = static_cast<std::int16_t>(result);
    txtUPassword->setFocus();
    // Hiding ends the modal loop; the caller reads DialogResult and the fields.
    hide();
}
