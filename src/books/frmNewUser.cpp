/*
 * Builds the fixed-size dialog for a user name and a password typed twice, with two buttons that
 * end it with 1 or 2. Callers may preset or disable the public fields before exec() and read them
 * afterwards.
 */
#include "books/frmNewUser.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/Twips.h"

frmNewUser::frmNewUser(QWidget* parent) : OkCancelDialog(parent) {
    setObjectName(QStringLiteral("frmNewUser"));
    setWindowTitle(QStringLiteral("Neuer Benutzer"));
    setFixedSize(Tw(4200), Tw(2220));

    QLabel* name =
        AddLabel("lblUName", QStringLiteral("Benutzername"), TwRect(240, 240, 1300, 288));
    QLabel* password =
        AddLabel("lblUPassword", QStringLiteral("Paßwort"), TwRect(240, 660, 1300, 288));
    QLabel* verify =
        AddLabel("lblUVerify", QStringLiteral("Bestätigung"), TwRect(240, 1080, 1300, 288));
    txtUName = AddField("txtUName", TwRect(1620, 240, 2340, 288), false, name);
    txtUPassword = AddField("txtUPassword", TwRect(1620, 660, 2340, 288), true, password);
    // Nothing here compares this field with txtUPassword; the caller has to, as AskAdminPassword
    // does after each exec().
    txtUVerify = AddField("txtUVerify", TwRect(1620, 1080, 2340, 288), true, verify);
    cmdAbbrechen =
        AddButton("cmdAbbrechen", QStringLiteral("&Abbrechen"), TwRect(240, 1560, 1500, 372));
    cmdOK = AddButton("cmdOK", QStringLiteral("&O K"), TwRect(2460, 1560, 1500, 372));

    // Unlike in frmAnmelden, Finish gets the password field, which stays enabled when CreateBook
    // locks the name.
    connect(cmdOK, &QPushButton::clicked, this, [this] { Finish(1, txtUPassword); });
    connect(cmdAbbrechen, &QPushButton::clicked, this, [this] { Finish(2, txtUPassword); });
    SetChain({txtUName, txtUPassword, txtUVerify}, cmdAbbrechen, cmdOK);
}
