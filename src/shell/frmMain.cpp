#include "shell/frmMain.h"

#include <QCloseEvent>
#include <QDir>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>

#include "search/Exchange.h"
#include "shell/AddressFields.h"
#include "shell/AppState.h"
#include "shell/Art.h"
#include "shell/Fonts.h"
#include "shell/Links.h"
#include "shell/Locations.h"
#include "shell/MenuKeys.h"
#include "shell/Routines.h"
#include "shell/Twips.h"

namespace {

QPointer<frmMain>& Instance() {
    static QPointer<frmMain> window;
    return window;
}

const QColor kNavy(0, 0, 128);

struct ToolButton {
    const char* key;
    const char* tip;
    const char* runs;
};

constexpr ToolButton kToolButtons[] = {
    {"T1", "Vorhandene Adreßbuch-Datei öffnen", "mnuAdressbuchOeffnen"},
    {"T2", "Neue Adreßbuch-Datei erstellen", "mnuAdressbuchNeu"},
    {"T3", "Neue Adresse eingeben", "mnuBearbeitenNeu"},
    {"T4", "Gezeigte Adresse ändern", "mnuBearbeitenAendern"},
    {"T5", "Gezeigte Adresse löschen", "mnuBearbeitenLoeschen"},
    {"T6", "Adresse ausdrucken", "mnuBearbeitenAusdrucken"},
    {"T7", "Neue Suche starten", "mnuSuchenStarten"},
    {"T8", "Erste Adresse", "mnuNavigierenErste"},
    {"T9", "Vorherige Adresse", "mnuNavigierenVorherige"},
    {"T10", "Nächste Adresse", "mnuNavigierenNaechste"},
    {"T11", "Letzte Adresse", "mnuNavigierenLetzte"},
    {"T12", "Hilfe", "mnuHilfeHilfe"},
};

void Configure() { ConfigureProgram(SystemDbFile()); }
void NavFirstCommand() { NavigateCommand(NavFirst); }
void NavPreviousCommand() { NavigateCommand(NavPrevious); }
void NavNextCommand() { NavigateCommand(NavNext); }
void NavLastCommand() { NavigateCommand(NavLast); }

}  // namespace

frmMain::frmMain(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    InitArt();
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quorvane"));
    setWindowIcon(QIcon(QStringLiteral(":/art/quorvane.png")));
    setFont(SerifFont(9));
    // Navy text; disabled menu titles and items keep the style's grey.
    QPalette navy = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        navy.setColor(group, QPalette::WindowText, kNavy);
        navy.setColor(group, QPalette::ButtonText, kNavy);
    }
    setPalette(navy);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("frmMainClient"));
    client->setFixedSize(Tw(kMainClientWidth), Tw(kMainClientHeight));
    setCentralWidget(client);

    BuildMenus();
    BuildToolbar(client);
    BuildAddressFields(client, 0);
    GiveMenuKeysPriority(this);

    auto* showPhoto = client->findChild<QPushButton*>(QStringLiteral("cmdFotoZeigen"));
    connect(showPhoto, &QPushButton::clicked, this, [] { ShowPhoto(); });

    // Load step: the program's help file, and F1 everywhere from now on.
    SetHelpFile(HelpFileLocation());
    InstallHelpKey();

    adjustSize();
    setFixedSize(size());
}

void frmMain::closeEvent(QCloseEvent* event) { event->ignore(); }

QMenu* frmMain::AddMenu(const char* name, const char* caption) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(QLatin1String(name));
    menu->menuAction()->setObjectName(QLatin1String(name));
    return menu;
}

QAction* frmMain::AddItem(QMenu* menu, const char* name, const char* caption,
                          const QKeySequence& keys, void (*routine)()) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QLatin1String(name));
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [routine] { routine(); });
    return action;
}

void frmMain::AddSeparator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(QLatin1String(name));
}

void frmMain::BuildMenus() {
    menuBar()->setObjectName(QStringLiteral("mnuLeiste"));
    const QKeySequence none;
    QMenu* m = AddMenu("mnuAdressbuch", "&Datei");
    AddItem(m, "mnuAdressbuchOeffnen", "Vorhandene Adreßbuch-Datei &öffnen",
            QKeySequence(Qt::CTRL | Qt::Key_O), ChooseAndOpenBook);
    AddItem(m, "mnuAdressbuchNeu", "&Neue Adreßbuch-Datei erstellen",
            QKeySequence(Qt::CTRL | Qt::Key_N), ChooseAndCreateBook);
    AddSeparator(m, "mnuAdressbuchSep1");
    AddItem(m, "mnuAdressbuchExportieren", "Daten in ASCII-Datei &exportieren", none, ExportBook);
    AddItem(m, "mnuAdressbuchImportieren", "Daten von ASCII-Datei &importieren", none, ImportBook);
    AddItem(m, "mnuAdressbuchVCardExport", "Adressen als &vCard exportieren", none,
            ExportBookVCard);
    AddItem(m, "mnuAdressbuchVCardImport", "vCard-Datei i&mportieren", none, ImportVCardFile);
    AddItem(m, "mnuAdressbuchCsvImport", "CSV-Datei imp&ortieren", none, ImportCsvFile);
    AddSeparator(m, "mnuAdressbuchSep2");
    AddItem(m, "mnuAdressbuchDrucker", "Standar&ddrucker auswählen",
            QKeySequence(Qt::SHIFT | Qt::Key_F12), ChoosePrinter);
    AddItem(m, "mnuAdressbuchKonfig", "Quorvane &konfigurieren", none, Configure);
    AddSeparator(m, "mnuAdressbuchSep4");
    AddItem(m, "mnuAdressbuchSchlieeeen", "S&chließen", QKeySequence(Qt::CTRL | Qt::Key_E),
            CloseBook);
    AddItem(m, "mnuAdressbuchBeenden", "&Beenden", QKeySequence(Qt::CTRL | Qt::Key_X), ExitProgram);

    m = AddMenu("mnuBearbeiten", "&Bearbeiten");
    AddItem(m, "mnuBearbeitenNeu", "Neue Adresse &eingeben", QKeySequence(Qt::Key_F11),
            NewEntryCommand);
    AddItem(m, "mnuBearbeitenAendern", "Gezeigte Adresse &ändern", QKeySequence(Qt::Key_F12),
            ChangeEntryCommand);
    AddSeparator(m, "mnuBearbeitenSep01");
    AddItem(m, "mnuBearbeitenLoeschen", "Gezeigte Adresse &löschen",
            QKeySequence(Qt::SHIFT | Qt::Key_Delete), DeleteEntryCommand);
    AddSeparator(m, "mnuBearbeitenSep02");
    AddItem(m, "mnuBearbeitenAusdrucken", "Adresse aus&drucken",
            QKeySequence(Qt::CTRL | Qt::Key_F12), PrintRecord);

    m = AddMenu("mnuSuchen", "&Suchen");
    AddItem(m, "mnuSuchenStarten", "&Suche starten => Suchergebnis erzeugen",
            QKeySequence(Qt::Key_F3), StartSearch);
    AddItem(m, "mnuSuchenVerwalten", "Suchergebnis &verwalten", QKeySequence(Qt::CTRL | Qt::Key_V),
            ManageResults);

    m = AddMenu("mnuBenutzer", "Benut&zer");
    AddItem(m, "mnuBenutzerPasswort", "Eigenes &Paßwort ändern",
            QKeySequence(Qt::SHIFT | Qt::Key_F5), ChangeOwnPassword);
    AddItem(m, "mnuBenutzerNeu", "&Neuer Benutzer", QKeySequence(Qt::SHIFT | Qt::Key_F6), NewUser);
    AddItem(m, "mnuBenutzerLoeschen", "Benutzer &löschen", QKeySequence(Qt::SHIFT | Qt::Key_F7),
            DeleteUser);
    AddItem(m, "mnuBenutzerRechte", "&Rechte ändern", QKeySequence(Qt::SHIFT | Qt::Key_F8),
            ChangeRights);
    AddSeparator(m, "mnuBenutzer01");
    AddItem(m, "mnuBenutzerListe", "&Liste aller Benutzer", none, ListUsers);

    m = AddMenu("mnuNavigieren", "&Navigieren");
    AddItem(m, "mnuNavigierenErste", "&Erste Adresse", QKeySequence(Qt::Key_F5), NavFirstCommand);
    AddItem(m, "mnuNavigierenVorherige", "&Vorherige Adresse", QKeySequence(Qt::Key_F6),
            NavPreviousCommand);
    AddItem(m, "mnuNavigierenNaechste", "&Nächste Adresse", QKeySequence(Qt::Key_F7),
            NavNextCommand);
    AddItem(m, "mnuNavigierenLetzte", "&Letzte Adresse", QKeySequence(Qt::Key_F8), NavLastCommand);

    m = AddMenu("mnuHilfe", "&Hilfe");
    AddItem(m, "mnuHilfeHilfe", "&Hilfethemen", none, ShowHelp);
    AddItem(m, "mnuHilfeInfo", "&Info", none, ShowAbout);
}

void frmMain::BuildToolbar(QWidget* client) {
    auto* bar = new QToolBar(client);
    bar->setObjectName(QStringLiteral("tlbMain"));
    bar->setGeometry(0, 0, client->width(), Tw(372));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    int number = 1;
    for (const ToolButton& b : kToolButtons) {
        // The picture of button n is image "i<n>" of the image list imgMain.
        QAction* button = bar->addAction(QIcon(QStringLiteral(":/art/i%1.png").arg(number++)),
                                         QString::fromUtf8(b.tip));
        button->setObjectName(QLatin1String(b.key));
        button->setToolTip(QString::fromUtf8(b.tip));
        QAction* item = findChild<QAction*>(QLatin1String(b.runs));
        connect(button, &QAction::triggered, item, [item] { item->trigger(); });
    }
}

QMainWindow* MainForm() {
    QPointer<frmMain>& window = Instance();
    if (!window) window = new frmMain;
    return window;
}

frmMain* ExistingMainForm() { return Instance().data(); }

void DestroyMainForm() {
    QPointer<frmMain>& window = Instance();
    delete window.data();
    window = nullptr;
}
