#include "users/frmDelUser.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

#include "shell/AppState.h"
#include "shell/Twips.h"
#include "users/UserWidgets.h"

frmDelUser::frmDelUser(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmDelUser"));
    setModal(true);
    setFixedSize(Tw(4200), Tw(1380));

    lblUName = users::MakeLabel(this, "lblUName", QStringLiteral("Benutzername"),
                                TwRect(240, 240, 1300, 288));
    txtUName = users::MakeField(this, "txtUName", TwRect(1620, 240, 2340, 288), false);
    cmdAbbrechen = users::MakeButton(this, "cmdAbbrechen", QStringLiteral("&Abbrechen"),
                                     TwRect(240, 780, 1500, 372));
    cmdOK = users::MakeButton(this, "cmdOK", QStringLiteral("&O K"), TwRect(2460, 780, 1500, 372));
    lblUName->setBuddy(txtUName);

    connect(txtUName, &QLineEdit::returnPressed, cmdOK, &QPushButton::click);
    connect(cmdOK, &QPushButton::clicked, this, [this] { Finish(1); });
    connect(cmdAbbrechen, &QPushButton::clicked, this, [this] { Finish(2); });
    setTabOrder(txtUName, cmdAbbrechen);
    setTabOrder(cmdAbbrechen, cmdOK);
}

void frmDelUser::reject() { cmdAbbrechen->click(); }

void frmDelUser::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    txtUName->clear();
    txtUName->setFocus();
}

void frmDelUser::Finish(int result) {
    App().DialogResult = static_cast<std::int16_t>(result);
    txtUName->setFocus();
    // Hiding ends the modal loop; the caller reads DialogResult and the name.
    hide();
}
