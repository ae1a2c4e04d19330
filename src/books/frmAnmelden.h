// The sign-in dialog of an address book: user name and password.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class frmAnmelden : public QDialog {
    Q_OBJECT
public:
    explicit frmAnmelden(QWidget* parent = nullptr);

    QLineEdit* txtUName;
    QLineEdit* txtUPassword;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdOK;

public slots:
    // Escape acts as "Abbrechen".
    void reject() override;

private:
    void Finish(int result);
};
