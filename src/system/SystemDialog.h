// The system dialogs (password, configuration): the dialog base with their font.
#pragma once

#include "shell/OkCancelDialog.h"

class SystemDialog : public OkCancelDialog {
    Q_OBJECT
public:
    explicit SystemDialog(QWidget* parent = nullptr);

protected:
    QLineEdit* AddPasswordField(const char* name, QRect rect, QLabel* label);
};

// The window a system dialog belongs to: the main window once it exists.
QWidget* DialogOwner();
