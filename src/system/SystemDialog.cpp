/*
 * Sets a serif font at size 9 for the system dialogs, while the password fields they add get a
 * sans font at 8.
 */
#include "system/SystemDialog.h"

#include <QLineEdit>

#include "shell/Fonts.h"
#include "shell/frmMain.h"

SystemDialog::SystemDialog(QWidget* parent) : OkCancelDialog(parent) { setFont(SerifFont(9)); }

QLineEdit* SystemDialog::AddPasswordField(const char* name, QRect rect, QLabel* label) {
    QLineEdit* field = AddField(name, rect, true, label);
    field->setFont(SansFont(8));
    return field;
}

QWidget* DialogOwner() { return ExistingMainForm(); }
