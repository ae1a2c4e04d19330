/*
 * Asks for one password and finishes with result 1 for "O K" or 2 for cancel, handing the field to
 * Finish in both cases; the text is not compared with anything here, so whoever runs the dialog
 * reads it through Password() and decides.
 */
#include "system/frmPWD.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "shell/Twips.h"

frmPWD::frmPWD(QWidget* parent) : SystemDialog(parent) {
    setObjectName(QStringLiteral("frmPWD"));
    setFixedSize(Tw(3504), Tw(972));

    auto* label = new QLabel(QStringLiteral("Paßwort eingeben"), this);
    label->setObjectName(QStringLiteral("Passwort"));
    label->setGeometry(TwRect(120, 120, 1572, 252));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    password_ = AddPasswordField("txtUPassword", TwRect(1800, 120, 1575, 288), label);
    QPushButton* cancel =
        AddButton("cmdAbbrechen", QStringLiteral("Abbrechen"), TwRect(120, 600, 1300, 252));
    QPushButton* ok = AddButton("cmdOK", QStringLiteral("O K"), TwRect(2160, 600, 1212, 252));

    connect(ok, &QPushButton::clicked, this, [this] { Finish(1, password_); });
    connect(cancel, &QPushButton::clicked, this, [this] { Finish(2, password_); });
    SetChain({password_}, cancel, ok);
    password_->setFocus();
}
