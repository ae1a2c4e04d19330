// The name dialog of the account commands: asks for one user name. The caller sets the
// caption ("Benutzer löschen", "Benutzerrechte ändern").
#pragma once

#include "shell/OkCancelDialog.h"

class frmDelUser : public OkCancelDialog {
    Q_OBJECT
public:
    explicit frmDelUser(QWidget* parent = nullptr);

    QLabel* lblUName;
    QLineEdit* txtUName;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdOK;

protected:
    // Every showing starts with an empty name field that has the focus.
    void showEvent(QShowEvent* event) override;
};
