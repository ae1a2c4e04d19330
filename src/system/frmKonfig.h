// The configuration dialog: Internet access, start password, configuration password.
#pragma once

#include "system/SystemDialog.h"

class QRadioButton;

class frmKonfig : public SystemDialog {
    Q_OBJECT
public:
    explicit frmKonfig(QWidget* parent = DialogOwner());

    QRadioButton* InternetJa() const { return ja_; }
    QRadioButton* InternetNein() const { return nein_; }
    QLineEdit* StartPassword() const { return start_; }
    QLineEdit* StartConfirmation() const { return startConfirm_; }
    QLineEdit* ConfigPassword() const { return config_; }
    QLineEdit* ConfigConfirmation() const { return configConfirm_; }

private:
    void OkClicked();

    QRadioButton* ja_;
    QRadioButton* nein_;
    QLineEdit* start_;
    QLineEdit* startConfirm_;
    QLineEdit* config_;
    QLineEdit* configConfirm_;
};
