#include "users/frmPasswortAendern.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/AppState.h"
#include "shell/Twips.h"
#include "users/UserWidgets.h"

frmPasswortAendern::frmPasswortAendern(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmPasswortAendern"));
    setWindowTitle(QStringLiteral("Paßwort ändern"));
    setModal(true);
    setFixedSize(Tw(3336), Tw(1668));

    using users::MakeButton;
    using users::MakeField;
    using users::MakeLabel;
    auto* old = MakeLabel(this, "lblUOPassword", QStringLiteral("Altes Paßwort"),
                          TwRect(120, 120, 1400, 288));
    auto* neu = MakeLabel(this, "lblUNPassword", QStringLiteral("Neues Paßwort"),
                          TwRect(120, 480, 1400, 288));
    auto* verify =
        MakeLabel(this, "lblUVerify", QStringLiteral("Bestätigung"), TwRect(120, 840, 1400, 288));
    txtUOPassword = MakeField(this, "txtUOPassword", TwRect(1560, 120, 1656, 288), true);
    txtUNPassword = MakeField(this, "txtUNPassword", TwRect(1560, 480, 1656, 288), true);
    txtUVerify = MakeField(this, "txtUVerify", TwRect(1560, 840, 1656, 288), true);
    old->setBuddy(txtUOPassword);
    neu->setBuddy(txtUNPassword);
    verify->setBuddy(txtUVerify);
    cmdAbbrechen = MakeButton(this, "cmdAbbrechen", QStringLiteral("&Abbrechen"),
                              TwRect(120, 1236, 1440, 336));
    cmdOK = MakeButton(this, "cmdOK", QStringLiteral("&O K"), TwRect(1776, 1236, 1440, 336));

    connect(txtUOPassword, &QLineEdit::returnPressed, this, [this] { txtUNPassword->setFocus(); });
    connect(txtUNPassword, &QLineEdit::returnPressed, this, [this] { txtUVerify->setFocus(); });
    connect(txtUVerify, &QLineEdit::returnPressed, cmdOK, &QPushButton::click);
    connect(cmdOK, &QPushButton::clicked, this, [this] { Finish(1); });
    connect(cmdAbbrechen, &QPushButton::clicked, this, [this] { Finish(2); });
    setTabOrder(txtUOPassword, txtUNPassword);
    setTabOrder(txtUNPassword, txtUVerify);
    setTabOrder(txtUVerify, cmdAbbrechen);
    setTabOrder(cmdAbbrechen, cmdOK);
    txtUOPassword->setFocus();
}

void frmPasswortAendern::reject() { cmdAbbrechen->click(); }

void frmPasswortAendern::Finish(int result) {
    App().DialogResult = static_cast<std::int16_t>(result);
    txtUOPassword->setFocus();
    // Hiding ends the modal loop; the caller reads DialogResult and the fields.
    hide();
}
