// The start window: the opened address book with the product name, the button "S t a r t"
// and a 10-second timer; also shown by "&Info".
#pragma once

#include <QDialog>

class QTimer;

class frmStart : public QDialog {
    Q_OBJECT
public:
    explicit frmStart(QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTimer* timer_;
};
