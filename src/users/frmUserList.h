// The user list: every user of the open book with his level, shown beside the main window.
#pragma once

#include <QDialog>

class QListWidget;
class QPushButton;

class frmUserList : public QDialog {
    Q_OBJECT
public:
    explicit frmUserList(QWidget* parent = nullptr);

    QListWidget* lstUsers;
    QPushButton* cmdOK;

public slots:
    // Closes the list and discards it.
    void reject() override;
};
