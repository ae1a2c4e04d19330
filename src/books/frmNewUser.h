// The dialog for a new user account: name, password and its confirmation. Used when a book
// is created (the administrator's password) and by the "Neuer Benutzer" command.
#pragma once

#include "shell/OkCancelDialog.h"

class frmNewUser : public OkCancelDialog {
    Q_OBJECT
public:
    explicit frmNewUser(QWidget* parent = nullptr);

    QLineEdit* txtUName;
    QLineEdit* txtUPassword;
    QLineEdit* txtUVerify;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdOK;
};
