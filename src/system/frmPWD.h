// The password dialog: asks the start password and the configuration password.
#pragma once

#include "system/SystemDialog.h"

class frmPWD : public SystemDialog {
    Q_OBJECT
public:
    explicit frmPWD(QWidget* parent = DialogOwner());
    QLineEdit* Password() const { return password_; }

private:
    QLineEdit* password_;
};
