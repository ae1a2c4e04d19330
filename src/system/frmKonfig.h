// The configuration dialog: Internet access, start password, configuration password.
#pragma once

#include <optional>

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

    // Fills a password field and its confirmation with a stand-in for a stored password (none
    // when empty): the stored value itself is a hash, and editing it in place would store the
    // hash of a hash. The first edit of the stand-in removes it whole, so what stays is only
    // what was typed, and a field emptied with Backspace removes the password.
    void ShowStoredPassword(QLineEdit* field, QLineEdit* confirmation, bool isSet);
    // The text of a password field; none while it still holds the stand-in.
    static std::optional<QString> TypedPassword(const QLineEdit* field);

private:
    void OkClicked();

    QRadioButton* ja_;
    QRadioButton* nein_;
    QLineEdit* start_;
    QLineEdit* startConfirm_;
    QLineEdit* config_;
    QLineEdit* configConfirm_;
};
