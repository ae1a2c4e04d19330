/*
 * Builds the window that shows one found address at a time and connects each menu entry and
 * toolbar button to a free function such as NavigateResults or DeleteFromResults; no search logic
 * lives here. The constructor prepares resources, fonts and colours, then creates a client widget
 * of fixed size that holds the toolbar and the address fields, while the menus go into the
 * window's own menu bar. Menus and toolbar call the same functions but have separate QAction
 * objects, so switching a menu entry off leaves the buttons as they are.
 */
#include "search/frmSErg.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <functional>

#include "records/Records.h"
#include "search/Exchange.h"
#include "search/Search.h"
#include "search/SearchWindows.h"
#include "shell/AddressFields.h"
#include "shell/AppState.h"
#include "shell/Fonts.h"
#include "shell/MenuKeys.h"
#include "shell/Shell.h"
#include "shell/Twips.h"
#include "shell/WindowRules.h"
#include "shell/frmMain.h"

// Q_INIT_RESOURCE declares a function, so Qt requires it outside any namespace; that is why this
// helper stands before the anonymous one.
static void InitSearchResources() { Q_INIT_RESOURCE(search); }

namespace {

// In twips (1/1440 inch): 372 is about 25 pixels at 96 dpi. The gender frame moved in BuildFields
// starts at 400, just below this strip.
constexpr int kToolbarHeight = 372;

}  // namespace

frmSErg::frmSErg(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                              Qt::WindowTitleHint) {
    // Has to run before BuildToolbar, which loads its pictures from the resource path ":/search/".
    InitSearchResources();
    setObjectName("frmSErg");
    InstallFontSubstitutions();
    InstallWindowRules();
    setFont(SerifFont(9));
    // Navy text; disabled controls keep the style's grey, so they look disabled.
    QPalette navy = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        navy.setColor(group, QPalette::WindowText, QColor(0, 0, 128));
        navy.setColor(group, QPalette::ButtonText, QColor(0, 0, 128));
    }
    setPalette(navy);

    // Children are placed at absolute positions, so the client gets its final size before anything
    // is put on it; BuildToolbar reads its width.
    auto* client = new QWidget(this);
    client->setObjectName("clientSErg");
    client->setFixedSize(Tw(kMainClientWidth), Tw(kMainClientHeight));
    setCentralWidget(client);

    BuildMenus();
    BuildToolbar(client);
    BuildFields(client);
    GiveMenuKeysPriority(this);

    // The menu bar lies above the central widget and needs its own height on top of the client's.
    // Its size hint is asked for here, after BuildMenus, because it depends on the entries.
    setFixedSize(client->width(), client->height() + menuBar()->sizeHint().height());
}

// The menu parameter is both parent and place of the action. It may also be the window itself, as
// for Escape: then there is no visible entry and just the shortcut works. An empty key sequence
// sets no shortcut.
QAction* frmSErg::AddAction(QWidget* menu, const char* name, const QString& caption,
                            const QKeySequence& shortcut) {
    auto* action = new QAction(caption, menu);
    action->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) action->setShortcut(shortcut);
    menu->addAction(action);
    return action;
}

void frmSErg::BuildMenus() {
    QMenuBar* bar = menuBar();

    // The title in the bar is a QAction apart from the QMenu, so both get the name and a lookup by
    // either type finds it.
    QMenu* zurueck = bar->addMenu("&Zurück");
    zurueck->setObjectName("mnuZurueck");
    zurueck->menuAction()->setObjectName("mnuZurueck");
    QAction* haupt =
        AddAction(zurueck, "mnuZurueckHaupt", "&Zurüch zum Hauptformular", QKeySequence("Ctrl+X"));
    connect(haupt, &QAction::triggered, this, [] { ReturnFromResults(); });
    // Escape goes back too, as it leaves every dialog.
    QAction* escape = AddAction(this, "actEscape", QString(), QKeySequence(Qt::Key_Escape));
    connect(escape, &QAction::triggered, this, [] { ReturnFromResults(); });

    QMenu* daten = bar->addMenu("&Ergebnisdaten");
    daten->setObjectName("mnuErgebnisdaten");
    daten->menuAction()->setObjectName("mnuErgebnisdaten");
    QAction* briefe = AddAction(daten, "mnuErgebnisdatenSBriefe",
                                "&Serienbriefe- und Adreßetiketten-Datei erstellen", {});
    connect(briefe, &QAction::triggered, this, [] { WriteMailMergeFile(); });
    // This action and three more are kept in members because EnableChanges switches them later;
    // the others stay local and belong to their menus.
    mnuErgebnisdatenExport_ =
        AddAction(daten, "mnuErgebnisdatenExport", "In ASCII-Datei &exportieren", {});
    connect(mnuErgebnisdatenExport_, &QAction::triggered, this, [] { ExportResults(); });
    mnuErgebnisdatenVCard_ =
        AddAction(daten, "mnuErgebnisdatenVCard", "Ergebnisse als &vCard exportieren", {});
    connect(mnuErgebnisdatenVCard_, &QAction::triggered, this, [] { ExportResultsVCard(); });
    mnuErgebnisdatenCsv_ =
        AddAction(daten, "mnuErgebnisdatenCsv", "Ergebnisse als &CSV-Datei exportieren", {});
    connect(mnuErgebnisdatenCsv_, &QAction::triggered, this, [] { ExportResultsCsv(); });
    daten->addSeparator()->setObjectName("mnuErgebnisdatenSep");
    QMenu* loeschen = daten->addMenu("Gezeigte Adresse löschen");
    loeschen->setObjectName("mnuErgebnisdatenLoeschen");
    loeschen->menuAction()->setObjectName("mnuErgebnisdatenLoeschen");
    QAction* nurErgebnis =
        AddAction(loeschen, "mnuErgebnisdatenLoeschenH", "&Nur vom Suchergebnis", {});
    // The argument tells the two deletions apart: 1 goes with the entry for the search result
    // alone, 2 with the one that reaches the address book too.
    connect(nurErgebnis, &QAction::triggered, this, [] { DeleteFromResults(1); });
    mnuErgebnisdatenLoeschenO_ = AddAction(loeschen, "mnuErgebnisdatenLoeschenO",
                                           "Vom Suchergebnis bzw. vom &Adreßbuch", {});
    connect(mnuErgebnisdatenLoeschenO_, &QAction::triggered, this, [] { DeleteFromResults(2); });

    QMenu* nav = bar->addMenu("&Navigieren");
    nav->setObjectName("mnuNavigieren");
    nav->menuAction()->setObjectName("mnuNavigieren");
    const struct {
        const char* name;
        const char* caption;
        const char* key;
        int code;
    } navItems[] = {
        {"mnuNavigierenErste", "&Erste gefundene Adresse", "F5", NavFirst},
        {"mnuNavigierenVorherige", "&Vorherige gefundene Adresse", "F6", NavPrevious},
        {"mnuNavigierenNaechste", "&Nächste gefundene Adresse", "F7", NavNext},
        {"mnuNavigierenLetzte", "&Letzte gefundene Adresse", "F8", NavLast},
    };
    for (const auto& item : navItems) {
        QAction* action = AddAction(nav, item.name, QString::fromUtf8(item.caption),
                                    QKeySequence(QLatin1String(item.key)));
        // navItems ends with this function, so the lambda takes a copy of the number; a captured
        // reference to item would dangle by the first click.
        const int code = item.code;
        connect(action, &QAction::triggered, this, [code] { NavigateResults(code); });
    }
}

void frmSErg::BuildToolbar(QWidget* client) {
    // A plain child of the client, not added through addToolBar, so the main window's layout
    // reserves no room for it and its geometry is set by hand.
    auto* toolbar = new QToolBar(client);
    toolbar->setObjectName("Toolbar1");
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setIconSize(QSize(16, 16));
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->setGeometry(0, 0, client->width(), Tw(kToolbarHeight));
    const struct {
        const char* key;
        const char* tip;
        std::function<void()> run;
    } buttons[] = {
        {"T1", "Zurüch zum Hauptformular", [] { ReturnFromResults(); }},
        {"T2", "Serienbriefe- und Etiketten-Datei erstellen", [] { WriteMailMergeFile(); }},
        {"T3", "Diese Adresse vom Suchergebnis löschen", [] { DeleteFromResults(1); }},
        {"T4", "Erste gefundene Adresse", [] { NavigateResults(NavFirst); }},
        {"T5", "Vorherige gefundene Adresse", [] { NavigateResults(NavPrevious); }},
        {"T6", "Nächste gefundene Adresse", [] { NavigateResults(NavNext); }},
        {"T7", "Letzte gefundene Adresse", [] { NavigateResults(NavLast); }},
    };
    for (const auto& b : buttons) {
        const QString key = QLatin1String(b.key);
        // The text is not shown (pictures only) but names the button for screen readers.
        const QString tip = QString::fromUtf8(b.tip);
        // The key is also the picture's file name: "T1" loads ":/search/T1.png".
        QAction* action = toolbar->addAction(QIcon(":/search/" + key + ".png"), tip);
        action->setObjectName(key);
        action->setToolTip(tip);
        // connect stores its own copy of b.run, so the click still works after the local table is
        // gone.
        connect(action, &QAction::triggered, this, b.run);
    }
}

void frmSErg::BuildFields(QWidget* client) {
    // Has to come first: the changes below reach the label, the frame and the photo button through
    // block_.
    block_ = BuildAddressFields(client, 0);
    // Where the result window differs from the main window.
    block_.labels[FieldIndex("txtZuname")]->setText("Zuname/Firma");
    block_.fraGeschlecht_->setGeometry(TwRect(6240, 400, 972, 1068));
    connect(block_.cmdFotoZeigen_, &QPushButton::clicked, this,
            [this] { ShowPhotoS(block_.fields); });
}

// Valid once the constructor has run, since BuildMenus sets these pointers. No toolbar button
// needs switching along with them: T3 passes 1 to DeleteFromResults, not 2.
void frmSErg::EnableChanges(bool mayChange) {
    for (QAction* action : {mnuErgebnisdatenExport_, mnuErgebnisdatenVCard_, mnuErgebnisdatenCsv_,
                            mnuErgebnisdatenLoeschenO_})
        action->setEnabled(mayChange);
}

// With the event ignored, QWidget::close() returns false and the window stays open, so code that
// ends it has to hide or destroy it.
void frmSErg::closeEvent(QCloseEvent* event) {
    // Left only through its menu or toolbar.
    event->ignore();
}
