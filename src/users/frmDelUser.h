// The name dialog of the account commands: asks for one user name. The caller sets the
// caption ("Benutzer löschen", "Benutzerrechte ändern").
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class frmDelUser : public QDialog {
    Q_OBJECT
public:
    explicit frmDelUser(QWidget* parent = nullptr);

    QLabel* lblUName;
    QLineEdit* txtUName;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdOK;

public slots:
    // Escape acts as "Abbrechen".
    void reject() override;

protected:
    // Every showing starts with an empty name field that has the focus.
    void showEvent(QShowEvent* event) override;

private:
    void Finish(int result);
};
