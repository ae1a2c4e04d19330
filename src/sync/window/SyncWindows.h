// The windows of the CardDAV sync: the account dialog, the choice among several address
// books, the progress window with "Abbrechen" and the conflict question.
#pragma once

#include <QDialog>
#include <QStringList>

#include "shell/OkCancelDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

// Address, user name and password of a CardDAV account.
class frmCardDav : public OkCancelDialog {
    Q_OBJECT
public:
    explicit frmCardDav(QWidget* parent);
    QLabel* lblUrl;
    QLineEdit* txtUrl;
    QLabel* lblBenutzer;
    QLineEdit* txtBenutzer;
    QLabel* lblPasswort;
    QLineEdit* txtPasswort;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdOK;
};

// One of several address books.
class frmAdressbuchWahl : public OkCancelDialog {
    Q_OBJECT
public:
    frmAdressbuchWahl(QWidget* parent, const QStringList& names);
    QLabel* lblAdressbuecher;
    QListWidget* lstAdressbuecher;
    QPushButton* cmdAbbrechen;
    QPushButton* cmdOK;
};

// Progress in percent; "Abbrechen" stops the sync (what was applied stays consistent).
class frmAbgleich : public QDialog {
    Q_OBJECT
public:
    explicit frmAbgleich(QWidget* parent);
    void Report(int percent, const QString& step);
    QLabel* lblSchritt;
    QProgressBar* prgAbgleich;
    QPushButton* cmdAbbrechen;
signals:
    void Cancelled();

protected:
    void reject() override;
};

// The conflict question with "für alle übernehmen". Yes keeps the book's version.
class frmKonflikt : public QDialog {
    Q_OBJECT
public:
    frmKonflikt(QWidget* parent, const QString& question);
    QLabel* lblFrage;
    QCheckBox* chkFuerAlle;
    QPushButton* cmdJa;
    QPushButton* cmdNein;
};
