/*
 * Builds the change window on EntryForm and ties its three buttons to the edit commands;
 * InstallEntryAssist gets null where frmAdd passes its name check box.
 */
#include "records/frmEdit.h"

#include <QPushButton>

#include "records/EntryAssist.h"
#include "records/EntryCommands.h"

frmEdit::frmEdit()
    : EntryForm(QStringLiteral("frmEdit"), QStringLiteral("Quorvane (Adresse ändern)"),
                Layout{4752, -240, 0, 1092, 4464, 4440}) {
    InstallEntryAssist(this, nullptr);
    connect(AbbrechenButton(), &QPushButton::clicked, this, [] { EditAbbrechen(); });
    connect(WeiterButton(), &QPushButton::clicked, this, [] { EditWeiter(); });
    connect(FertigButton(), &QPushButton::clicked, this, [] { EditBeenden(); });
}
