// The password window: the signed-in user's old password, the new one and its confirmation.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class frmPasswortAendern : public QDialog {
    Q_OBJECT
public:
    explicit frmPasswortAendern(QWidget* parent = nullptr);

    QLineEdit* txtUOPassword;
    QLineEdit* txtUNPassword;
    QLineEdit* txtUVerify;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdOK;

public slots:
    // Escape acts as "Abbrechen".
    void reject() override;

private:
    void Finish(int result);
};
