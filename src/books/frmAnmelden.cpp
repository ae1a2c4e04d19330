#include "books/frmAnmelden.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/AppState.h"
#include "shell/Twips.h"

frmAnmelden::frmAnmelden(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmAnmelden"));
    setWindowTitle(QStringLiteral("Anmeldung"));
    setModal(true);
    setFixedSize(Tw(4200), Tw(1800));

    auto* lblUName = new QLabel(QStringLiteral("Benutzername"), this);
    lblUName->setObjectName(QStringLiteral("lblUName"));
    lblUName->setGeometry(TwRect(240, 240, 1300, 288));
    auto* lblUPassword = new QLabel(QStringLiteral("Paßwort"), this);
    lblUPassword->setObjectName(QStringLiteral("lblUPassword"));
    lblUPassword->setGeometry(TwRect(240, 660, 1300, 288));

    txtUName = new QLineEdit(this);
    txtUName->setObjectName(QStringLiteral("txtUName"));
    txtUName->setGeometry(TwRect(1620, 240, 2340, 288));
    txtUPassword = new QLineEdit(this);
    txtUPassword->setObjectName(QStringLiteral("txtUPassword"));
    txtUPassword->setGeometry(TwRect(1620, 660, 2340, 288));
    txtUPassword->setEchoMode(QLineEdit::Password);
    txtUPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));

    cmdAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    cmdAbbrechen->setObjectName(QStringLiteral("cmdAbbrechen"));
    cmdAbbrechen->setGeometry(TwRect(240, 1140, 1500, 372));
    cmdOK = new QPushButton(QStringLiteral("O K"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(TwRect(2460, 1140, 1500, 372));
    // Enter belongs to the fields' own chain, never to a default button.
    for (QPushButton* button : {cmdAbbrechen, cmdOK}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    connect(txtUName, &QLineEdit::returnPressed, this, [this] { txtUPassword->setFocus(); });
    connect(txtUPassword, &QLineEdit::returnPressed, this, [this] { cmdOK->click(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { Finish(1); });
    connect(cmdAbbrechen, &QPushButton::clicked, this, [this] { Finish(2); });
    setTabOrder(txtUName, txtUPassword);
    setTabOrder(txtUPassword, cmdAbbrechen);
    setTabOrder(cmdAbbrechen, cmdOK);
}

void frmAnmelden::reject() { cmdAbbrechen->click(); }

void frmAnmelden::Finish(int result) {
    App().DialogResult = static_cast<std::int16_t>(result);
    txtUName->setFocus();
    // Hiding ends the modal loop; OpenBook reads DialogResult and the fields.
    hide();
}
