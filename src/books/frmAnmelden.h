// The sign-in dialog of an address book: user name and password.
#pragma once

#include "shell/OkCancelDialog.h"

class frmAnmelden : public OkCancelDialog {
    Q_OBJECT
public:
    explicit frmAnmelden(QWidget* parent = nullptr);

    QLineEdit* txtUName;
    QLineEdit* txtUPassword;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdOK;
};
