// Help file and Internet links, shared by the main window and the result window.
#pragma once

#include <QString>

class QLineEdit;

// The program's help file (set by the main window's load step): <program dir>/Quorvane.HLP.
QString HelpFile();
void SetHelpFile(const QString& path);
// Makes F1 in every window of the program open the help file (once the main window exists).
void InstallHelpKey();

// "mailto:" + the address percent-encoded (RFC 6068), so that it stays one address whatever
// it holds.
QString MailtoUrl(const QString& address);
// The clicks of "-> senden" and "-> zeigen": nothing while no book is open.
void SendMailClicked(QLineEdit* emailField);
void ShowUrlClicked(QLineEdit* urlField);
