// Every window of the program built fresh in its first state, for the tests that walk them
// all (screen-reader names, large text). The TestEnv destroys them when it ends.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

// The window of that name (frmMain, frmSErg, frmAdd, frmEdit, frmSuchen, frmAnmelden,
// frmNewUser, frmKonfig, frmPWD, frmPasswortAendern, frmDelUser, frmRechte, frmUserList,
// frmStart, frmWarten, frmHilfe, and the CardDAV sync's frmCardDav, frmAdressbuchWahl,
// frmAbgleich, frmKonflikt); nullptr for another name.
QWidget* MakeWindow(const QString& name);
const std::vector<QString>& EveryWindowName();
