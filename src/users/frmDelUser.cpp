/*
 * Builds the one-field name dialog and empties it whenever it is shown. Both buttons end through
 * Finish with the name field, 1 for OK and 2 for cancel, so the caller can tell them apart.
 */
#include "users/frmDelUser.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "shell/Twips.h"

frmDelUser::frmDelUser(QWidget* parent) : OkCancelDialog(parent) {
    setObjectName(QStringLiteral("frmDelUser"));
    setFixedSize(Tw(4200), Tw(1380));

    lblUName = AddLabel("lblUName", QStringLiteral("Benutzername"), TwRect(240, 240, 1300, 288));
    txtUName = AddField("txtUName", TwRect(1620, 240, 2340, 288), false, lblUName);
    cmdAbbrechen =
        AddButton("cmdAbbrechen", QStringLiteral("&Abbrechen"), TwRect(240, 780, 1500, 372));
    cmdOK = AddButton("cmdOK", QStringLiteral("&O K"), TwRect(2460, 780, 1500, 372));

    // The caller reads DialogResult and the name.
    connect(cmdOK, &QPushButton::clicked, this, [this] { Finish(1, txtUName); });
    connect(cmdAbbrechen, &QPushButton::clicked, this, [this] { Finish(2, txtUName); });
    SetChain({txtUName}, cmdAbbrechen, cmdOK);
}

void frmDelUser::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Clearing here and not in the constructor keeps the name of an earlier showing out of a
    // reused dialog.
    txtUName->clear();
    txtUName->setFocus();
}
