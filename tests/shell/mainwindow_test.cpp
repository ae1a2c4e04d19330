// The main window's layout, menus, toolbar and caption.
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include "books/Books.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "shell/Twips.h"
#include "support/TestSupport.h"

namespace {

// The designed place of one control in twips. Left and top count from the parent widget, so the
// options in the frame have small values such as 60, 240.
struct Place {
    const char* name;
    int left, top, width, height;
};

// The e-mail and web-address fields are listed at full width, as they stand while empty. Both end
// at 7212 (4200 + 3012 and 1440 + 5772), the same edge as their buttons (6360 + 852), so field and
// button overlap here. That does no harm because the buttons are hidden at the start.
const Place kPlaces[] = {
    {"txtZuname", 1440, 480, 1900, 288},      {"txtVorname", 4200, 480, 1932, 288},
    {"txtTitel", 1440, 840, 1900, 288},       {"txtFirma", 4200, 840, 1932, 288},
    {"txtAbteilung", 1440, 1200, 1900, 288},  {"txtPosition", 4200, 1200, 1932, 288},
    {"txtStrasse", 1440, 1560, 1900, 288},    {"txtPLZ", 4200, 1560, 852, 288},
    {"txtOrt", 5520, 1560, 1692, 288},        {"txtLand", 1440, 1920, 1900, 288},
    {"txtTelPrivat", 1440, 2280, 1900, 288},  {"txtTelDienst", 5160, 2280, 2052, 288},
    {"txtFax", 1440, 2640, 1900, 288},        {"txtEMail", 4200, 2640, 3012, 288},
    {"txtURL", 1440, 3000, 5772, 288},        {"txtKennung", 1440, 3360, 5772, 288},
    {"txtHinweis", 1440, 3720, 5772, 1030},   {"fraGeschlecht", 6240, 380, 996, 1068},
    {"optGeschlecht0", 60, 240, 864, 192},    {"optGeschlecht1", 60, 480, 864, 192},
    {"optGeschlecht2", 60, 720, 732, 192},    {"chkFoto", 3600, 1944, 1452, 204},
    {"cmdFotoZeigen", 5160, 1920, 2052, 252}, {"cmdSenden", 6360, 2640, 852, 252},
    {"cmdZeigen", 6360, 3000, 852, 252},      {"imgFoto", 60, 3960, 1296, 1092},
    {"lblInfo", 840, 4824, 6372, 252},
};

// One expected entry of a menu; menu is the object name of the top-level menu it belongs to. The
// caption "-" marks a separator, for which neither text nor shortcut is compared.
struct Item {
    const char* menu;
    const char* name;
    const char* caption;
    // An empty sequence means that the entry must have no shortcut.
    QKeySequence keys;
};

// The rows of one menu stand in the order in which its entries must appear, separators included. A
// new menu entry needs its row at the matching position, or the entries after it fail too.
const Item kItems[] = {
    {"mnuAdressbuch", "mnuAdressbuchOeffnen", "Vorhandene Adreßbuch-Datei &öffnen",
     QKeySequence("Ctrl+O")},
    {"mnuAdressbuch", "mnuAdressbuchNeu", "&Neue Adreßbuch-Datei erstellen",
     QKeySequence("Ctrl+N")},
    {"mnuAdressbuch", "mnuAdressbuchSep1", "-", {}},
    {"mnuAdressbuch", "mnuAdressbuchExportieren", "Daten in ASCII-Datei &exportieren", {}},
    {"mnuAdressbuch", "mnuAdressbuchImportieren", "Daten von ASCII-Datei &importieren", {}},
    {"mnuAdressbuch", "mnuAdressbuchVCardExport", "Adressen als &vCard exportieren", {}},
    {"mnuAdressbuch", "mnuAdressbuchVCardImport", "vCard-Datei i&mportieren", {}},
    {"mnuAdressbuch", "mnuAdressbuchCsvExport", "Adressen als CSV-Datei ex&portieren", {}},
    {"mnuAdressbuch", "mnuAdressbuchCsvImport", "CSV-Datei imp&ortieren", {}},
    {"mnuAdressbuch", "mnuAdressbuchCardDav", "Mit CardDAV-Adreßbuch &abgleichen ...", {}},
    {"mnuAdressbuch", "mnuAdressbuchSep2", "-", {}},
    {"mnuAdressbuch", "mnuAdressbuchDrucker", "Standar&ddrucker auswählen",
     QKeySequence("Shift+F12")},
    {"mnuAdressbuch", "mnuAdressbuchKonfig", "Quorvane &konfigurieren", {}},
    {"mnuAdressbuch", "mnuAdressbuchSep4", "-", {}},
    {"mnuAdressbuch", "mnuAdressbuchSchlieeeen", "S&chließen", QKeySequence("Ctrl+E")},
    {"mnuAdressbuch", "mnuAdressbuchBeenden", "&Beenden", QKeySequence("Ctrl+X")},
    {"mnuBearbeiten", "mnuBearbeitenNeu", "Neue Adresse &eingeben", QKeySequence("F11")},
    {"mnuBearbeiten", "mnuBearbeitenAendern", "Gezeigte Adresse &ändern", QKeySequence("F12")},
    {"mnuBearbeiten", "mnuBearbeitenSep01", "-", {}},
    {"mnuBearbeiten", "mnuBearbeitenLoeschen", "Gezeigte Adresse &löschen",
     QKeySequence("Shift+Del")},
    {"mnuBearbeiten", "mnuBearbeitenSep02", "-", {}},
    {"mnuBearbeiten", "mnuBearbeitenAusdrucken", "Adresse aus&drucken", QKeySequence("Ctrl+F12")},
    {"mnuSuchen", "mnuSuchenStarten", "&Suche starten => Suchergebnis erzeugen",
     QKeySequence("F3")},
    {"mnuSuchen", "mnuSuchenVerwalten", "Suchergebnis &verwalten", QKeySequence("Ctrl+V")},
    {"mnuBenutzer", "mnuBenutzerPasswort", "Eigenes &Paßwort ändern", QKeySequence("Shift+F5")},
    {"mnuBenutzer", "mnuBenutzerNeu", "&Neuer Benutzer", QKeySequence("Shift+F6")},
    {"mnuBenutzer", "mnuBenutzerLoeschen", "Benutzer &löschen", QKeySequence("Shift+F7")},
    {"mnuBenutzer", "mnuBenutzerRechte", "&Rechte ändern", QKeySequence("Shift+F8")},
    {"mnuBenutzer", "mnuBenutzer01", "-", {}},
    {"mnuBenutzer", "mnuBenutzerListe", "&Liste aller Benutzer", {}},
    {"mnuNavigieren", "mnuNavigierenErste", "&Erste Adresse", QKeySequence("F5")},
    {"mnuNavigieren", "mnuNavigierenVorherige", "&Vorherige Adresse", QKeySequence("F6")},
    {"mnuNavigieren", "mnuNavigierenNaechste", "&Nächste Adresse", QKeySequence("F7")},
    {"mnuNavigieren", "mnuNavigierenLetzte", "&Letzte Adresse", QKeySequence("F8")},
    {"mnuHilfe", "mnuHilfeHilfe", "&Hilfethemen", {}},
    {"mnuHilfe", "mnuHilfeInfo", "&Info", {}},
};

// Object name of the toolbar button, its tooltip, and the menu item it must trigger. The row
// number is the button's position in the toolbar.
const char* kTips[][3] = {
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

}  // namespace

// Compares the main window with the tables above and then checks how it behaves: toolbar routing,
// caption, closing a book and help. Each test creates a TestEnv before it asks for MainForm().
// Controls, menu items and buttons are found by object name, so renaming one breaks the tests that
// look for it. Caption and command states follow App() only after UpdateCaption or
// UpdateCommandState is called, which is why the tests call these after changing the state.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAtTheirPlaces() {
        TestEnv env;
        QMainWindow* window = MainForm();
        for (const Place& p : kPlaces) {
            auto* widget = Ctl<QWidget>(window, p.name);
            // Stops at a missing control and prints its name, before the pointer is used.
            QVERIFY2(widget, p.name);
            const QRect designed = TwRect(p.left, p.top, p.width, p.height);
            if (qobject_cast<QRadioButton*>(widget)) {
                // An option whose caption is wider than designed in the font at hand is wider,
                // within its frame.
                QCOMPARE(widget->pos(), designed.topLeft());
                // Position and height must match exactly; only the width may grow with the font.
                QCOMPARE(widget->height(), designed.height());
                QVERIFY(widget->width() >= designed.width());
                // right() is left + width - 1, so a widget that just fills a parent 10 pixels wide
                // has right() 9, and "less than the width" means it is still inside.
                QVERIFY(widget->geometry().right() < widget->parentWidget()->width());
            } else {
                QCOMPARE(widget->geometry(), designed);
            }
        }
        // The loop above asked only for a QWidget. This confirms that the notes field has the type
        // for several lines of text.
        QVERIFY(Ctl<QPlainTextEdit>(window, "txtHinweis"));
        QCOMPARE(Ctl<QRadioButton>(window, "optGeschlecht0")->text(), QString("Männlich"));
        QCOMPARE(Ctl<QRadioButton>(window, "optGeschlecht1")->text(), QString("Weiblich"));
        QCOMPARE(Ctl<QRadioButton>(window, "optGeschlecht2")->text(), QString("Firma"));
        // The state of a fresh form: the first option chosen, the photo box ticked, both link
        // buttons and the picture hidden, and the info line empty.
        QVERIFY(Ctl<QRadioButton>(window, "optGeschlecht0")->isChecked());
        QCOMPARE(Ctl<QRadioButton>(window, "optGeschlecht2")->parentWidget(),
                 Ctl<QWidget>(window, "fraGeschlecht"));
        QVERIFY(Ctl<QCheckBox>(window, "chkFoto")->isChecked());
        QCOMPARE(Ctl<QPushButton>(window, "cmdFotoZeigen")->text(), QString("&Foto zeigen"));
        QCOMPARE(Ctl<QPushButton>(window, "cmdSenden")->text(), QString("-> senden"));
        QCOMPARE(Ctl<QPushButton>(window, "cmdZeigen")->text(), QString("-> zeigen"));
        QVERIFY(Ctl<QWidget>(window, "cmdSenden")->isHidden());
        QVERIFY(Ctl<QWidget>(window, "cmdZeigen")->isHidden());
        QVERIFY(Ctl<QWidget>(window, "imgFoto")->isHidden());
        QVERIFY(Ctl<QLabel>(window, "lblInfo")->text().isEmpty());
        const char* labels[][2] = {{"lbZuname", "Zuname"},          {"lblKenneng", "Kennung"},
                                   {"Label11", "Telefon (Dienst)"}, {"lblStrasse", "Straße / Nr."},
                                   {"lblPLZ", "Int.PLZ"},           {"Label1", "Firma"}};
        // The object names are used exactly as the form has them, including their odd spellings.
        // The texts go through fromUtf8 because of letters such as ß.
        for (const auto& [name, text] : labels) {
            auto* label = Ctl<QLabel>(window, name);
            QVERIFY2(label, name);
            QCOMPARE(label->text(), QString::fromUtf8(text));
            QVERIFY(label->font().bold());
            // Alignment is a set of flags, so only the right-aligned bit is tested and a vertical
            // flag may be present as well.
            QVERIFY(label->alignment() & Qt::AlignRight);
        }
        // Fixed size, the designed client area below the menu bar, no close box.
        QCOMPARE(window->centralWidget()->size(), QSize(Tw(7368), Tw(5124)));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(window->windowFlags() & Qt::WindowSystemMenuHint));
        // A new QCloseEvent starts out accepted, so the window has to refuse it actively.
        // sendEvent delivers it at once, and the answer can be read right after.
        QCloseEvent close;
        QApplication::sendEvent(window, &close);
        QVERIFY(!close.isAccepted());
        QCOMPARE(window->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    }

    void menusInOrder() {
        TestEnv env;
        QMainWindow* window = MainForm();
        QStringList titles;
        // Name and text are joined into one string, so a single comparison covers the order, the
        // names and the captions of all the menus.
        for (QAction* a : window->menuBar()->actions()) titles << a->objectName() + "=" + a->text();
        QCOMPARE(titles, QStringList({"mnuAdressbuch=&Datei", "mnuBearbeiten=&Bearbeiten",
                                      "mnuSuchen=&Suchen", "mnuBenutzer=Benut&zer",
                                      "mnuNavigieren=&Navigieren", "mnuHilfe=&Hilfe"}));
        QMap<QString, QList<QAction*>> menus;
        for (QAction* a : window->menuBar()->actions())
            menus[a->objectName()] = a->menu()->actions();
        // Counts the rows seen so far for each menu; a menu not met before starts at 0.
        QMap<QString, int> index;
        for (const Item& item : kItems) {
            const QList<QAction*>& actions = menus[item.menu];
            // The position within the menu, not within the table: "mnuBearbeitenNeu" is far down
            // in the table but gets 0 as the first row of its menu.
            const int i = index[item.menu]++;
            // Guards the access below when a menu has fewer entries than the table.
            QVERIFY2(i < actions.size(), item.name);
            QAction* a = actions[i];
            QCOMPARE(a->objectName(), QString(item.name));
            if (QString(item.caption) == "-") {
                QVERIFY(a->isSeparator());
            } else {
                QCOMPARE(a->text(), QString::fromUtf8(item.caption));
                QCOMPARE(a->shortcut(), item.keys);
            }
        }
        // The loop above finds only missing or wrong entries. Comparing the counts also reveals
        // entries at the end of a menu that have no row in the table.
        for (auto it = menus.begin(); it != menus.end(); ++it)
            QCOMPARE(index[it.key()], it.value().size());
    }

    void toolbarButtonsRunTheirMenuItems() {
        TestEnv env;
        QWidget* window = MainForm();
        auto* bar = Ctl<QToolBar>(window, "tlbMain");
        QVERIFY(bar);
        // The toolbar spans the full designed width of the client area, 7368 twips.
        QCOMPARE(bar->geometry(), QRect(0, 0, Tw(7368), Tw(372)));
        const QList<QAction*> buttons = bar->actions();
        // Must hold before the loop, which reads the buttons and the rows of kTips by the same
        // index.
        QCOMPARE(buttons.size(), 12);
        for (int i = 0; i < 12; ++i) {
            QAction* button = buttons[i];
            QCOMPARE(button->objectName(), QString(kTips[i][0]));
            QCOMPARE(button->toolTip(), QString::fromUtf8(kTips[i][1]));
            QVERIFY(!button->icon().isNull());
            auto* item = Ctl<QAction>(window, kTips[i][2]);
            // A disabled action ignores trigger(), and some commands may be disabled without a
            // book, so item and button are both enabled by force.
            item->setEnabled(true);
            button->setEnabled(true);
            // Only the routing is checked here: the item's own command is cut off (help runs,
            // it goes to the scripted desktop).
            if (i != 11) QObject::disconnect(item, &QAction::triggered, nullptr, nullptr);
            // Connected only after the disconnect above, which removes every receiver of the
            // signal and would cut off the spy as well.
            QSignalSpy spy(item, &QAction::triggered);
            button->trigger();
            // Exactly one signal: none would mean a button without effect, two would run the
            // command twice.
            QCOMPARE(spy.count(), 1);
        }
        // T12 really opens help, with no book open.
        UpdateCommandState();
        // The loop had enabled every button by force. Only after UpdateCommandState does this show
        // that help stays available without a book.
        QVERIFY(Ctl<QAction>(window, "T12")->isEnabled());
        // The loop has already triggered help once, and that entry must not count here.
        Scripted().helps.clear();
        Ctl<QAction>(window, "T12")->trigger();
        QCOMPARE(Scripted().helps, QStringList(QDir(env.Dir()).filePath("Quorvane.HLP")));
    }

    // Changes App() step by step and calls UpdateCaption each time, from no book to a named book
    // with a user and back.
    void caption() {
        TestEnv env;
        UpdateCaption();
        QCOMPARE(MainForm()->windowTitle(), QString("Quorvane: (keine Adreßbuch-Datei offen)"));
        App().BookTitle = "Kunden.MDB";
        App().UserName = "admin";
        UpdateCaption();
        QCOMPARE(MainForm()->windowTitle(), QString("Quorvane: (Kunden.MDB), Benutzer: (admin)"));
        // The title decides, not BookOpen.
        App().BookOpen = true;
        // BookOpen is true at this point, yet an empty title must give the text for no open book.
        App().BookTitle.clear();
        UpdateCaption();
        QCOMPARE(MainForm()->windowTitle(), QString("Quorvane: (keine Adreßbuch-Datei offen)"));
    }

    // With no book open, CloseBook empties the address fields but leaves the info line, the book
    // title and the caption alone. The title is set by hand here so that an unwanted reset would
    // show.
    void closeBookWithoutBookOnlyClearsFields() {
        TestEnv env;
        QWidget* window = MainForm();
        App().BookTitle = "X.MDB";
        UpdateCaption();
        Ctl<QLineEdit>(window, "txtZuname")->setText("Meier");
        Ctl<QLabel>(window, "lblInfo")->setText("info");
        CloseBook();
        QVERIFY(Ctl<QLineEdit>(window, "txtZuname")->text().isEmpty());
        QCOMPARE(Ctl<QLabel>(window, "lblInfo")->text(), QString("info"));
        // No user name was set, so the parentheses after "Benutzer:" stay empty.
        QCOMPARE(window->windowTitle(), QString("Quorvane: (X.MDB), Benutzer: ()"));
        QCOMPARE(App().BookTitle, QString("X.MDB"));
    }

    // Help requests are recorded in Scripted().helps and add up over the test: one from the menu,
    // one from F1 in the main window, one from F1 in a separate window.
    void helpFromMenuAndF1() {
        TestEnv env;
        QWidget* window = MainForm();
        const QString help = QDir(env.Dir()).filePath("Quorvane.HLP");
        Ctl<QAction>(window, "mnuHilfeHilfe")->trigger();
        QCOMPARE(Scripted().helps, QStringList{help});
        // The key goes to an input field and not to the window, so the field must not swallow it.
        QTest::keyClick(Ctl<QLineEdit>(window, "txtOrt"), Qt::Key_F1);
        QCOMPARE(Scripted().helps.size(), 2);
        // F1 in any other window of the program opens the same file.
        QWidget other;
        // Owned by the window on the stack, which deletes it at the end of the test.
        auto* field = new QLineEdit(&other);
        other.show();
        QTest::keyClick(field, Qt::Key_F1);
        // All three entries must name the same file, whichever window had the key.
        QCOMPARE(Scripted().helps, QStringList({help, help, help}));
    }
};

// Provides main() with a QApplication, which these tests need for their widgets. The moc file is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "mainwindow_test.moc"
