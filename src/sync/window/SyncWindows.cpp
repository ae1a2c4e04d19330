/*
 * Builds the windows of the CardDAV sync and passes on the user's choices; no sync work happens
 * here. The account and address book dialogs have a fixed size in twips and end through Finish,
 * with 1 for OK and 2 for cancel. The progress and conflict windows use layouts and fit themselves
 * to their text. The progress window does not close itself: its button, Escape and the close box
 * lead to a single Cancelled signal, and the caller hides it.
 */
#include "sync/window/SyncWindows.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/AppState.h"
#include "shell/Twips.h"

frmCardDav::frmCardDav(QWidget* parent) : OkCancelDialog(parent) {
    setObjectName(QStringLiteral("frmCardDav"));
    setWindowTitle(QStringLiteral("Mit CardDAV-Adreßbuch abgleichen"));
    // The right edges line up at 6360 twips (1860 + 4500 for the address, 4860 + 1500 for OK),
    // which leaves the same 240 margin as on the left. A change of width has to move both.
    setFixedSize(Tw(6600), Tw(2400));
    lblUrl = AddLabel("lblUrl", QStringLiteral("Adresse (URL)"), TwRect(240, 240, 1500, 288));
    txtUrl = AddField("txtUrl", TwRect(1860, 240, 4500, 288), false, lblUrl);
    lblBenutzer =
        AddLabel("lblBenutzer", QStringLiteral("Benutzername"), TwRect(240, 660, 1500, 288));
    txtBenutzer = AddField("txtBenutzer", TwRect(1860, 660, 2700, 288), false, lblBenutzer);
    lblPasswort = AddLabel("lblPasswort", QStringLiteral("Paßwort"), TwRect(240, 1080, 1500, 288));
    txtPasswort = AddField("txtPasswort", TwRect(1860, 1080, 2700, 288), true, lblPasswort);
    cmdAbbrechen =
        AddButton("cmdAbbrechen", QStringLiteral("&Abbrechen"), TwRect(240, 1740, 1500, 372));
    cmdOK = AddButton("cmdOK", QStringLiteral("&O K"), TwRect(4860, 1740, 1500, 372));
    // AskAccount goes on with 1 alone; it treats other results as cancel.
    connect(cmdOK, &QPushButton::clicked, this, [this] { Finish(1, txtUrl); });
    connect(cmdAbbrechen, &QPushButton::clicked, this, [this] { Finish(2, txtUrl); });
    SetChain({txtUrl, txtBenutzer, txtPasswort}, cmdAbbrechen, cmdOK);
}

frmAdressbuchWahl::frmAdressbuchWahl(QWidget* parent, const QStringList& names)
    : OkCancelDialog(parent) {
    setObjectName(QStringLiteral("frmAdressbuchWahl"));
    setWindowTitle(QStringLiteral("Adreßbuch auswählen"));
    setFixedSize(Tw(5400), Tw(3600));
    lblAdressbuecher = AddLabel("lblAdressbuecher", QStringLiteral("Adreßbücher auf dem Server"),
                                TwRect(240, 240, 4800, 288));
    lstAdressbuecher = new QListWidget(this);
    lstAdressbuecher->setObjectName(QStringLiteral("lstAdressbuecher"));
    lstAdressbuecher->setGeometry(TwRect(240, 600, 4800, 2100));
    // The caller uses the row number as an index into its own list of books, so the rows must stay
    // in the order of names, without sorting or filtering.
    lstAdressbuecher->addItems(names);
    // Preselects the first book, so OK without a click picks row 0.
    lstAdressbuecher->setCurrentRow(0);
    lstAdressbuecher->setAccessibleName(lblAdressbuecher->text());
    lblAdressbuecher->setBuddy(lstAdressbuecher);
    cmdAbbrechen =
        AddButton("cmdAbbrechen", QStringLiteral("&Abbrechen"), TwRect(240, 2940, 1500, 372));
    cmdOK = AddButton("cmdOK", QStringLiteral("&O K"), TwRect(3540, 2940, 1500, 372));
    connect(cmdOK, &QPushButton::clicked, this, [this] { Finish(1, lstAdressbuecher); });
    connect(cmdAbbrechen, &QPushButton::clicked, this, [this] { Finish(2, lstAdressbuecher); });
    SetChain({lstAdressbuecher}, cmdAbbrechen, cmdOK);
}

frmAbgleich::frmAbgleich(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbgleich"));
    setWindowTitle(QStringLiteral("Abgleich mit dem CardDAV-Adreßbuch"));
    // Not modal: the main window is disabled while the sync runs, and this window stays
    // usable for "Abbrechen".
    setWindowModality(Qt::NonModal);
    setMinimumWidth(Tw(6000));
    auto* layout = new QVBoxLayout(this);
    lblSchritt = new QLabel(this);
    lblSchritt->setObjectName(QStringLiteral("lblSchritt"));
    prgAbgleich = new QProgressBar(this);
    prgAbgleich->setObjectName(QStringLiteral("prgAbgleich"));
    prgAbgleich->setRange(0, 100);
    // Qt replaces %p with the percentage and keeps the rest, so 40 is shown as "40 %".
    prgAbgleich->setFormat(QStringLiteral("%p %"));
    prgAbgleich->setAccessibleName(QStringLiteral("Fortschritt des Abgleichs"));
    lblSchritt->setBuddy(prgAbgleich);
    cmdAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
    cmdAbbrechen->setObjectName(QStringLiteral("cmdAbbrechen"));
    cmdAbbrechen->setAccessibleName(QStringLiteral("Abgleich abbrechen"));
    layout->addWidget(lblSchritt);
    layout->addWidget(prgAbgleich);
    layout->addWidget(cmdAbbrechen, 0, Qt::AlignRight);
    connect(cmdAbbrechen, &QPushButton::clicked, this, [this] {
        // Disabled before the signal goes out, so that Cancelled is emitted once at most. Nothing
        // here enables the button again, so each sync needs a new window.
        cmdAbbrechen->setEnabled(false);
        emit Cancelled();
    });
    // Laid out now, so that larger text widens the window before it is shown.
    adjustSize();
}

// A percent outside 0 to 100 leaves the bar where it was, because QProgressBar ignores such
// values, while the step text still changes. The step is also set as the bar's description for
// screen readers. No events are processed here; the caller does that.
void frmAbgleich::Report(int percent, const QString& step) {
    prgAbgleich->setValue(percent);
    lblSchritt->setText(step);
    prgAbgleich->setAccessibleDescription(step);
}

void frmAbgleich::reject() {
    // Escape and the close box cancel like the button; the window goes when the sync ends.
    if (cmdAbbrechen->isEnabled()) cmdAbbrechen->click();
}

// The answer is the result of exec(): 1 for Ja, 2 for Nein, and 0 when Escape or the close box
// ends the dialog. The caller compares with 1, so both other values take the server's version. The
// box is read separately and counts for either answer.
frmKonflikt::frmKonflikt(QWidget* parent, const QString& question) : QDialog(parent) {
    setObjectName(QStringLiteral("frmKonflikt"));
    setWindowTitle(QStringLiteral("Adresse ändern"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    lblFrage = new QLabel(question, this);
    lblFrage->setObjectName(QStringLiteral("lblFrage"));
    lblFrage->setWordWrap(true);
    chkFuerAlle = new QCheckBox(QStringLiteral("für &alle übernehmen"), this);
    chkFuerAlle->setObjectName(QStringLiteral("chkFuerAlle"));
    chkFuerAlle->setAccessibleName(QStringLiteral("Antwort für alle Konflikte übernehmen"));
    cmdJa = new QPushButton(QStringLiteral("&Ja"), this);
    cmdJa->setObjectName(QStringLiteral("cmdJa"));
    cmdJa->setAccessibleName(QStringLiteral("Ja, meine Änderungen speichern"));
    cmdNein = new QPushButton(QStringLiteral("&Nein"), this);
    cmdNein->setObjectName(QStringLiteral("cmdNein"));
    cmdNein->setAccessibleName(QStringLiteral("Nein, die Fassung des Servers übernehmen"));
    // No is the default, as in the change window's question.
    cmdNein->setDefault(true);
    cmdNein->setAutoDefault(true);
    // Without auto-default, Enter presses Nein even while Ja has the focus; Ja needs the space
    // bar, its shortcut or the mouse.
    cmdJa->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chkFuerAlle);
    buttons->addStretch();
    buttons->addWidget(cmdJa);
    buttons->addWidget(cmdNein);
    layout->addWidget(lblFrage);
    layout->addLayout(buttons);
    connect(cmdJa, &QPushButton::clicked, this, [this] { done(1); });
    connect(cmdNein, &QPushButton::clicked, this, [this] { done(2); });
    // The keyboard order starts at Nein and reaches the box last, although the box stands first in
    // the row.
    setTabOrder(cmdNein, cmdJa);
    setTabOrder(cmdJa, chkFuerAlle);
    cmdNein->setFocus();
    adjustSize();
}
