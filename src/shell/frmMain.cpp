/*
 * Builds the single main window and hands it to the rest of the program on demand. The constructor
 * lays out the toolbar and address fields, then runs the menu builder, which fills a table of
 * actions by name; toolbar buttons find their menu item in that table when pressed, so both ways
 * run the same routine. The builder must therefore be set before the first call that creates the
 * window. The window has no parent and lives until DestroyMainForm().
 */
#include "shell/frmMain.h"

#include <QCloseEvent>
#include <QDir>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>

#include "shell/AddressFields.h"
#include "shell/AppState.h"
#include "shell/Art.h"
#include "shell/Fonts.h"
#include "shell/Links.h"
#include "shell/Locations.h"
#include "shell/MenuKeys.h"
#include "shell/Shell.h"
#include "shell/Twips.h"
#include "shell/WindowRules.h"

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

// The order of the rows matters: the picture comes from a row's position, not from its key. The
// last column must match a name given to AddItem(), or the button does nothing.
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

MenuBuilder& Builder() {
    static MenuBuilder builder = nullptr;
    return builder;
}

}  // namespace

frmMain::frmMain(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    InitArt();
    InstallFontSubstitutions();
    InstallWindowRules();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Quorvane"));
    setWindowIcon(QIcon(QStringLiteral(":/art/quorvane.png")));
    setFont(SerifFont(9));
    // Navy text; disabled menu titles and items keep the style's grey.
    QPalette navy = palette();
    // The Disabled group is left out on purpose; setting it too would make disabled entries look
    // enabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        navy.setColor(group, QPalette::WindowText, kNavy);
        navy.setColor(group, QPalette::ButtonText, kNavy);
    }
    setPalette(navy);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("frmMainClient"));
    client->setFixedSize(Tw(kMainClientWidth), Tw(kMainClientHeight));
    setCentralWidget(client);

    BuildToolbar(client);
    block_ = BuildAddressFields(client, 0);
    // The builder gets the window by reference because Instance() is still empty during
    // construction: a call to MainForm() from inside the builder would start a second window. The
    // address fields already exist at this point, so Block() is usable. Without a builder the
    // window simply has no menus.
    if (Builder()) Builder()(*this);
    GiveMenuKeysPriority(this);

    // Load step: the program's help file, and F1 everywhere from now on.
    SetHelpFile(HelpFileLocation());
    InstallHelpKey();

    // The size is frozen last, so that it includes the menu bar the builder has filled. At 96 dpi
    // the client area alone is 491 x 342 pixels (7368 / 15 and 5124 / 15, rounded).
    adjustSize();
    setFixedSize(size());
}

// Refuses every close request, including one from the window system. DestroyMainForm() still works
// because deleting a widget sends no close event.
void frmMain::closeEvent(QCloseEvent* event) { event->ignore(); }

QMenu* frmMain::AddMenu(const char* name, const char* caption) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(caption));
    menu->setObjectName(QLatin1String(name));
    menu->menuAction()->setObjectName(QLatin1String(name));
    // Menus share the name table with their items, so Item() finds both. A name used twice would
    // leave only the later action reachable.
    items_[name] = menu->menuAction();
    return menu;
}

QAction* frmMain::AddItem(QMenu* menu, const char* name, const char* caption,
                          const QKeySequence& keys, void (*routine)()) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QLatin1String(name));
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [routine] { routine(); });
    items_[name] = action;
    return action;
}

QAction* frmMain::Item(std::string_view name) const {
    // The map's transparent comparison lets a string_view be looked up without building a
    // std::string first.
    const auto found = items_.find(name);
    return found == items_.end() ? nullptr : found->second;
}

void frmMain::AddSeparator(QMenu* menu, const char* name) {
    menu->addSeparator()->setObjectName(QLatin1String(name));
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
        // The item is looked up when pressed: the menus are built after the toolbar.
        connect(button, &QAction::triggered, this, [this, runs = b.runs] {
            // An unknown name gives null and the press is ignored. The captured name stays valid
            // because it points to a string literal of the constant table.
            if (QAction* item = Item(runs)) item->trigger();
        });
        buttons_.emplace_back(button, b.runs);
    }
}

QMainWindow* MainForm() {
    QPointer<frmMain>& window = Instance();
    // Also builds a new window after DestroyMainForm(), running the stored builder again.
    if (!window) window = new frmMain;
    return window;
}

void SetMenuBuilder(MenuBuilder builder) { Builder() = builder; }

frmMain* ExistingMainForm() { return Instance().data(); }

// The cast holds because MainForm() returns nothing but a frmMain. The reference is valid only
// until DestroyMainForm().
const AddressBlock& MainAddressBlock() { return static_cast<frmMain*>(MainForm())->Block(); }

void DestroyMainForm() {
    QPointer<frmMain>& window = Instance();
    // Deleting null is harmless, so this may be called when no window was ever created.
    delete window.data();
    window = nullptr;
}
