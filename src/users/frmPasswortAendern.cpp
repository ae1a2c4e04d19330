/*
 * Lays out three masked password fields with their labels and two buttons that end the dialog
 * through Finish with 1 or 2. It compares nothing itself: checking the old password and matching
 * the new one with its confirmation is left to the code that reads the fields.
 */
#include "users/frmPasswortAendern.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/Twips.h"

frmPasswortAendern::frmPasswortAendern(QWidget* parent) : OkCancelDialog(parent) {
    setObjectName(QStringLiteral("frmPasswortAendern"));
    setWindowTitle(QStringLiteral("Paßwort ändern"));
    setFixedSize(Tw(3336), Tw(1668));

    // The labels stay local: once handed to their fields below, nothing here needs them again.
    auto* old =
        AddLabel("lblUOPassword", QStringLiteral("Altes Paßwort"), TwRect(120, 120, 1400, 288));
    auto* neu =
        AddLabel("lblUNPassword", QStringLiteral("Neues Paßwort"), TwRect(120, 480, 1400, 288));
    auto* verify =
        AddLabel("lblUVerify", QStringLiteral("Bestätigung"), TwRect(120, 840, 1400, 288));
    txtUOPassword = AddField("txtUOPassword", TwRect(1560, 120, 1656, 288), true, old);
    txtUNPassword = AddField("txtUNPassword", TwRect(1560, 480, 1656, 288), true, neu);
    txtUVerify = AddField("txtUVerify", TwRect(1560, 840, 1656, 288), true, verify);
    cmdAbbrechen =
        AddButton("cmdAbbrechen", QStringLiteral("&Abbrechen"), TwRect(120, 1236, 1440, 336));
    cmdOK = AddButton("cmdOK", QStringLiteral("&O K"), TwRect(1776, 1236, 1440, 336));

    connect(cmdOK, &QPushButton::clicked, this, [this] { Finish(1, txtUOPassword); });
    connect(cmdAbbrechen, &QPushButton::clicked, this, [this] { Finish(2, txtUOPassword); });
    SetChain({txtUOPassword, txtUNPassword, txtUVerify}, cmdAbbrechen, cmdOK);
    txtUOPassword->setFocus();
}
