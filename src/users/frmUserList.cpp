/*
 * Shows a non-modal list that starts empty and unsorted, so entries keep the order in which they
 * are added. The OK button closes the window, which QDialog turns into reject(), and that
 * schedules the object for deletion; a pointer to it must not be used after closing.
 */
#include "users/frmUserList.h"

#include <QFont>
#include <QListWidget>
#include <QPushButton>

#include "shell/Twips.h"

frmUserList::frmUserList(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmUserList"));
    setWindowTitle(QStringLiteral("Liste aller Benutzer"));
    setModal(false);
    setFixedSize(Tw(3588), Tw(1812));

    lstUsers = new QListWidget(this);
    lstUsers->setObjectName(QStringLiteral("lstUsers"));
    lstUsers->setAccessibleName(QStringLiteral("Benutzer"));
    lstUsers->setSortingEnabled(false);
    lstUsers->setGeometry(TwRect(120, 120, 3348, 1176));
    QFont listFont(QStringLiteral("Times New Roman"));
    listFont.setPointSizeF(10.2);
    listFont.setBold(true);
    lstUsers->setFont(listFont);

    cmdOK = new QPushButton(QStringLiteral("O K"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(TwRect(1254, 1380, 1080, 336));
    connect(cmdOK, &QPushButton::clicked, this, &QWidget::close);
}

void frmUserList::reject() {
    // "O K", the close box and Escape all end the list for good.
    QDialog::reject();
    // Deferred to the event loop, because reject() still runs inside the dialog's own click or
    // close handling.
    deleteLater();
}
