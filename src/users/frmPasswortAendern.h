// The password window: the signed-in user's old password, the new one and its confirmation.
#pragma once

#include "shell/OkCancelDialog.h"

class frmPasswortAendern : public OkCancelDialog {
    Q_OBJECT
public:
    explicit frmPasswortAendern(QWidget* parent = nullptr);

    QLineEdit* txtUOPassword;
    QLineEdit* txtUNPassword;
    QLineEdit* txtUVerify;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdOK;
};
