// The menu table of the main window: every menu item, its caption, its keys and the command
// it runs.
#include <QMenuBar>
#include <QPushButton>

#include "app/App.h"
#include "books/Books.h"
#include "records/Records.h"
#include "search/Search.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "shell/frmMain.h"
#include "sync/window/SyncCommand.h"
#include "system/System.h"
#include "users/Users.h"

namespace {

// These wrappers take no arguments, the form in which the table below passes its commands; they
// supply the database file or the direction that the called function needs.
void Configure() { ConfigureProgram(SystemDbFile()); }
void NavFirstCommand() { NavigateCommand(NavFirst); }
void NavPreviousCommand() { NavigateCommand(NavPrevious); }
void NavNextCommand() { NavigateCommand(NavNext); }
void NavLastCommand() { NavigateCommand(NavLast); }

// Fills one window from top to bottom, so the order of the calls is the order on the screen. The
// variable m is set anew for each menu, and an item goes to the menu opened last before it.
void BuildMenus(frmMain& w) {
    w.menuBar()->setObjectName(QStringLiteral("mnuLeiste"));
    // An empty key sequence gives an item no shortcut; it is then reached by mouse or by its
    // marked letter.
    const QKeySequence none;
    // The & marks the letter that opens a menu with Alt. D, B, S, Z, N and H are in use on the
    // bar, which is why Benutzer is marked at its z: B belongs to Bearbeiten and N to Navigieren.
    QMenu* m = w.AddMenu("mnuAdressbuch", "&Datei");
    // The thirteen items of this menu each have their own letter, so some captions are marked
    // inside a word, such as ex&portieren beside &exportieren. A letter used twice would make Qt
    // move between the items instead of running one.
    w.AddItem(m, "mnuAdressbuchOeffnen", "Vorhandene Adreßbuch-Datei &öffnen",
              QKeySequence(Qt::CTRL | Qt::Key_O), ChooseAndOpenBook);
    w.AddItem(m, "mnuAdressbuchNeu", "&Neue Adreßbuch-Datei erstellen",
              QKeySequence(Qt::CTRL | Qt::Key_N), ChooseAndCreateBook);
    w.AddSeparator(m, "mnuAdressbuchSep1");
    w.AddItem(m, "mnuAdressbuchExportieren", "Daten in ASCII-Datei &exportieren", none, ExportBook);
    w.AddItem(m, "mnuAdressbuchImportieren", "Daten von ASCII-Datei &importieren", none,
              ImportBook);
    w.AddItem(m, "mnuAdressbuchVCardExport", "Adressen als &vCard exportieren", none,
              ExportBookVCard);
    w.AddItem(m, "mnuAdressbuchVCardImport", "vCard-Datei i&mportieren", none, ImportVCardFile);
    w.AddItem(m, "mnuAdressbuchCsvExport", "Adressen als CSV-Datei ex&portieren", none,
              ExportBookCsv);
    w.AddItem(m, "mnuAdressbuchCsvImport", "CSV-Datei imp&ortieren", none, ImportCsvFile);
    w.AddItem(m, "mnuAdressbuchCardDav", "Mit CardDAV-Adreßbuch &abgleichen ...", none,
              SyncWithCardDav);
    w.AddSeparator(m, "mnuAdressbuchSep2");
    w.AddItem(m, "mnuAdressbuchDrucker", "Standar&ddrucker auswählen",
              QKeySequence(Qt::SHIFT | Qt::Key_F12), ChoosePrinter);
    w.AddItem(m, "mnuAdressbuchKonfig", "Quorvane &konfigurieren", none, Configure);
    w.AddSeparator(m, "mnuAdressbuchSep4");
    w.AddItem(m, "mnuAdressbuchSchlieeeen", "S&chließen", QKeySequence(Qt::CTRL | Qt::Key_E),
              CloseBook);
    w.AddItem(m, "mnuAdressbuchBeenden", "&Beenden", QKeySequence(Qt::CTRL | Qt::Key_X),
              ExitProgram);

    m = w.AddMenu("mnuBearbeiten", "&Bearbeiten");
    w.AddItem(m, "mnuBearbeitenNeu", "Neue Adresse &eingeben", QKeySequence(Qt::Key_F11),
              NewEntryCommand);
    // F12 serves three commands, told apart by the modifier: alone it changes the address, with
    // Shift it chooses the printer, with Ctrl it prints. Two items with the same full sequence
    // would be ambiguous to Qt, and neither would run.
    w.AddItem(m, "mnuBearbeitenAendern", "Gezeigte Adresse &ändern", QKeySequence(Qt::Key_F12),
              ChangeEntryCommand);
    w.AddSeparator(m, "mnuBearbeitenSep01");
    w.AddItem(m, "mnuBearbeitenLoeschen", "Gezeigte Adresse &löschen",
              QKeySequence(Qt::SHIFT | Qt::Key_Delete), DeleteEntryCommand);
    w.AddSeparator(m, "mnuBearbeitenSep02");
    w.AddItem(m, "mnuBearbeitenAusdrucken", "Adresse aus&drucken",
              QKeySequence(Qt::CTRL | Qt::Key_F12), PrintRecord);

    m = w.AddMenu("mnuSuchen", "&Suchen");
    w.AddItem(m, "mnuSuchenStarten", "&Suche starten => Suchergebnis erzeugen",
              QKeySequence(Qt::Key_F3), StartSearch);
    w.AddItem(m, "mnuSuchenVerwalten", "Suchergebnis &verwalten",
              QKeySequence(Qt::CTRL | Qt::Key_V), ManageResults);

    m = w.AddMenu("mnuBenutzer", "Benut&zer");
    w.AddItem(m, "mnuBenutzerPasswort", "Eigenes &Paßwort ändern",
              QKeySequence(Qt::SHIFT | Qt::Key_F5), ChangeOwnPassword);
    w.AddItem(m, "mnuBenutzerNeu", "&Neuer Benutzer", QKeySequence(Qt::SHIFT | Qt::Key_F6),
              NewUser);
    w.AddItem(m, "mnuBenutzerLoeschen", "Benutzer &löschen", QKeySequence(Qt::SHIFT | Qt::Key_F7),
              DeleteUser);
    w.AddItem(m, "mnuBenutzerRechte", "&Rechte ändern", QKeySequence(Qt::SHIFT | Qt::Key_F8),
              ChangeRights);
    w.AddSeparator(m, "mnuBenutzer01");
    w.AddItem(m, "mnuBenutzerListe", "&Liste aller Benutzer", none, ListUsers);

    m = w.AddMenu("mnuNavigieren", "&Navigieren");
    // F5 to F8 alone move through the addresses; the same keys with Shift belong to the user menu.
    w.AddItem(m, "mnuNavigierenErste", "&Erste Adresse", QKeySequence(Qt::Key_F5), NavFirstCommand);
    w.AddItem(m, "mnuNavigierenVorherige", "&Vorherige Adresse", QKeySequence(Qt::Key_F6),
              NavPreviousCommand);
    w.AddItem(m, "mnuNavigierenNaechste", "&Nächste Adresse", QKeySequence(Qt::Key_F7),
              NavNextCommand);
    w.AddItem(m, "mnuNavigierenLetzte", "&Letzte Adresse", QKeySequence(Qt::Key_F8),
              NavLastCommand);

    m = w.AddMenu("mnuHilfe", "&Hilfe");
    w.AddItem(m, "mnuHilfeHilfe", "&Hilfethemen", none, ShowHelp);
    w.AddItem(m, "mnuHilfeInfo", "&Info", none, ShowAbout);

    // The window is the context object, so the connection ends when it is destroyed. The lambda
    // drops the checked flag that clicked carries.
    QObject::connect(w.Block().cmdFotoZeigen_, &QPushButton::clicked, &w, [] { ShowPhoto(); });
}

}  // namespace

// Only hands the builder over and builds nothing itself, so it has to run before the main window
// is created; Main calls it first.
void InstallMainMenus() { SetMenuBuilder(BuildMenus); }
