/*
 * Builds the fixed-size sign-in dialog in code, with a name field, a password field and two
 * buttons that each end it with their own number. Callers read the typed text from the public
 * fields after exec() returns.
 */
#include "books/frmAnmelden.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/Twips.h"

frmAnmelden::frmAnmelden(QWidget* parent) : OkCancelDialog(parent) {
    setObjectName(QStringLiteral("frmAnmelden"));
    setWindowTitle(QStringLiteral("Anmeldung"));
    setFixedSize(Tw(4200), Tw(1800));

    QLabel* name =
        AddLabel("lblUName", QStringLiteral("Benutzername"), TwRect(240, 240, 1300, 288));
    QLabel* password =
        AddLabel("lblUPassword", QStringLiteral("Paßwort"), TwRect(240, 660, 1300, 288));
    txtUName = AddField("txtUName", TwRect(1620, 240, 2340, 288), false, name);
    txtUPassword = AddField("txtUPassword", TwRect(1620, 660, 2340, 288), true, password);
    cmdAbbrechen =
        AddButton("cmdAbbrechen", QStringLiteral("Abbrechen"), TwRect(240, 1140, 1500, 372));
    cmdOK = AddButton("cmdOK", QStringLiteral("O K"), TwRect(2460, 1140, 1500, 372));

    // OpenBook reads DialogResult and the fields.
    connect(cmdOK, &QPushButton::clicked, this, [this] { Finish(1, txtUName); });
    // AskCredentials takes only 1 as "O K", so 2 counts as leaving without signing in.
    connect(cmdAbbrechen, &QPushButton::clicked, this, [this] { Finish(2, txtUName); });
    SetChain({txtUName, txtUPassword}, cmdAbbrechen, cmdOK);
}
