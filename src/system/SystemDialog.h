// Base of the system dialogs: fixed size, no close box, Enter handled by the fields' own
// chains, Escape and the window system's close acting as "Abbrechen".
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class SystemDialog : public QDialog {
    Q_OBJECT
public:
    explicit SystemDialog(QWidget* parent = nullptr);
    // Escape and closing by the window system press the cancel button.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QPushButton* AddButton(const char* name, const QString& caption, QRect rect);
    QLineEdit* AddPasswordField(const char* name, QRect rect);
};

// The window a system dialog belongs to: the main window once it exists.
QWidget* DialogOwner();
