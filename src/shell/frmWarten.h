// The wait window shown around long operations; its caption is the operation's message.
#pragma once

#include <QWidget>

class frmWarten : public QWidget {
    Q_OBJECT
public:
    explicit frmWarten(QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
};

// The wait window while one is shown, else nullptr.
frmWarten* WaitWindow();
