// The dialog for a new user account: name, password and its confirmation. Used when a book
// is created (the administrator's password) and by the "Neuer Benutzer" command.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class frmNewUser : public QDialog {
    Q_OBJECT
public:
    explicit frmNewUser(QWidget* parent = nullptr);

    QLineEdit* txtUName;
    QLineEdit* txtUPassword;
    QLineEdit* txtUVerify;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdOK;

public slots:
    // Escape acts as "Abbrechen" while that button is enabled, else does nothing.
    void reject() override;

private:
    void Finish(int result);
};
