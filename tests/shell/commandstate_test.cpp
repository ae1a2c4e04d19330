// The command state of the main window for every column of the table, and the two routines on
// the data fields.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>

#include "shell/AppState.h"
#include "shell/Shell.h"
#include "support/TestSupport.h"

namespace {

// Enabled per column: no book, then levels 0, 1, 2, 3 (a level above 3 uses the last column).
struct Row {
    // Object name by which table() finds the QAction in the main window; a name that finds nothing
    // fails the row.
    const char* action;
    // Exactly five characters, '0' or '1', because table() indexes 0 to 4 without a length check.
    // Level 2 with a book open reads columns[3].
    const char* columns;
};

// An action whose state depends on more than book and level has no place here: mnuSuchenVerwalten
// also needs results, so table() checks it on its own. mnuBenutzerRechte, "01100", is on at levels
// 0 and 1 and off from level 2 up.
const Row kTable[] = {
    {"mnuAdressbuchKonfig", "10000"},
    {"mnuAdressbuchSchlieeeen", "01111"},
    {"mnuAdressbuchExportieren", "01110"},
    {"mnuAdressbuchImportieren", "01110"},
    {"mnuAdressbuchCardDav", "01110"},
    {"mnuBearbeiten", "01111"},
    {"mnuBearbeitenAusdrucken", "01111"},
    {"T6", "01111"},
    {"mnuBearbeitenNeu", "01110"},
    {"T3", "01110"},
    {"mnuBearbeitenAendern", "01110"},
    {"T4", "01110"},
    {"mnuBearbeitenLoeschen", "01110"},
    {"T5", "01110"},
    {"mnuSuchen", "01111"},
    {"mnuSuchenStarten", "01111"},
    {"T7", "01111"},
    {"mnuBenutzer", "01111"},
    {"mnuBenutzerPasswort", "01111"},
    {"mnuBenutzerListe", "01111"},
    {"mnuBenutzerNeu", "01110"},
    {"mnuBenutzerLoeschen", "01110"},
    {"mnuBenutzerRechte", "01100"},
    {"mnuNavigieren", "01111"},
    {"mnuNavigierenErste", "01111"},
    {"mnuNavigierenVorherige", "01111"},
    {"mnuNavigierenNaechste", "01111"},
    {"mnuNavigierenLetzte", "01111"},
    {"T8", "01111"},
    {"T9", "01111"},
    {"T10", "01111"},
    {"T11", "01111"},
    // Never touched: on in every column.
    {"mnuAdressbuch", "11111"},
    {"mnuAdressbuchOeffnen", "11111"},
    {"T1", "11111"},
    {"mnuAdressbuchNeu", "11111"},
    {"T2", "11111"},
    {"mnuAdressbuchDrucker", "11111"},
    {"mnuAdressbuchBeenden", "11111"},
    {"mnuHilfe", "11111"},
    {"mnuHilfeHilfe", "11111"},
    {"mnuHilfeInfo", "11111"},
    {"T12", "11111"},
};

// These must all be QLineEdit objects, since the tests use the typed lookup's result unchecked.
// txtHinweis is a QPlainTextEdit and is therefore handled separately.
const char* kDataFields[] = {"txtVorname",   "txtZuname",   "txtTitel",     "txtFirma",
                             "txtAbteilung", "txtPosition", "txtStrasse",   "txtPLZ",
                             "txtOrt",       "txtLand",     "txtTelPrivat", "txtTelDienst",
                             "txtFax",       "txtEMail",    "txtURL",       "txtKennung"};

}  // namespace

// The tests share no fixture: each one that reads or changes App() builds its own TestEnv first,
// so no state set by one is relied on by the next.
class CommandStateTest : public QObject {
    Q_OBJECT
private slots:
    // Builds 12 rows: two result counts, each with no book and with five levels.
    void table_data() {
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("results");
        QTest::addColumn<int>("column");
        for (int results : {0, 1}) {
            const QByteArray r = results ? " results" : " no results";
            QTest::newRow(("no book" + r).constData()) << false << 0 << results << 0;
            // Level 7 stands for the levels above 3: min(7, 3) + 1 gives column 4, the same as
            // level 3.
            for (int level : {0, 1, 2, 3, 7})
                QTest::newRow(("level " + QByteArray::number(level) + r).constData())
                    << true << level << results << std::min(level, 3) + 1;
        }
    }

    void table() {
        QFETCH(bool, open);
        QFETCH(int, level);
        QFETCH(int, results);
        QFETCH(int, column);
        TestEnv env;
        // Start from the opposite of every expectation, so each cell has to be set.
        App().BookOpen = !open;
        // For a row without a book this first pass runs with a book open at level 0, which is
        // column 1. There every switched action has the reverse of its column 0 state.
        App().UserLevel = open ? 3 - std::min(level, 3) : 0;
        UpdateCommandState();
        App().BookOpen = open;
        App().UserLevel = static_cast<std::int16_t>(level);
        App().ResultCount = results;
        UpdateCommandState();
        QWidget* window = MainForm();
        for (const Row& row : kTable) {
            auto* action = Ctl<QAction>(window, row.action);
            QVERIFY2(action, row.action);
            const bool expected = row.columns[column] == '1';
            QVERIFY2(
                action->isEnabled() == expected,
                qPrintable(QString("%1 should be %2").arg(row.action, expected ? "on" : "off")));
        }
        auto* manage = Ctl<QAction>(window, "mnuSuchenVerwalten");
        // The level plays no part here. One result without a book leaves the action off; one
        // result with a book turns it on at level 0 as at level 7.
        QCOMPARE(manage->isEnabled(), open && results > 0);
    }

    // table() cannot tell an action left alone from one switched on each time. Here the actions
    // are disabled by hand first, so a call that wrote to them would show.
    void firstRowIsNeverTouched() {
        TestEnv env;
        QWidget* window = MainForm();
        for (const char* name : {"mnuAdressbuchOeffnen", "T1", "mnuAdressbuchBeenden", "T12"})
            Ctl<QAction>(window, name)->setEnabled(false);
        App().BookOpen = true;
        UpdateCommandState();
        for (const char* name : {"mnuAdressbuchOeffnen", "T1", "mnuAdressbuchBeenden", "T12"})
            QVERIFY2(!Ctl<QAction>(window, name)->isEnabled(), name);
    }

    // Relies on a new TestEnv having no book open, as column 0 is the only one in which
    // mnuBenutzer is off.
    void disabledMenuTitleDisablesTheMenu() {
        TestEnv env;
        UpdateCommandState();
        // The action the table switches is the menu's own title.
        auto* menu = MainForm()->findChild<QMenu*>("mnuBenutzer");
        QVERIFY(menu);
        // Qt greys out a submenu through its menuAction(), so the action found by name has to be
        // that same object for the table to reach the menu.
        QCOMPARE(menu->menuAction(), Ctl<QAction>(MainForm(), "mnuBenutzer"));
        QVERIFY(!menu->menuAction()->isEnabled());
    }

    void clearMainFields() {
        TestEnv env;
        QWidget* window = MainForm();
        // Must be on before the fields are filled and cleared, since the button checks at the end
        // are about the state with Internet access.
        App().InternetOn = true;
        for (const char* name : kDataFields) Ctl<QLineEdit>(window, name)->setText("x");
        Ctl<QPlainTextEdit>(window, "txtHinweis")->setPlainText("Hinweis");
        // Picks an option other than optGeschlecht0, so that the return to it is a real change.
        Ctl<QRadioButton>(window, "optGeschlecht2")->setChecked(true);
        auto* image = Ctl<QLabel>(window, "imgFoto");
        image->show();
        auto* info = Ctl<QLabel>(window, "lblInfo");
        info->setText("Adresse:  1 aus  1");
        ClearMainFields();
        for (const char* name : kDataFields)
            QVERIFY2(Ctl<QLineEdit>(window, name)->text().isEmpty(), name);
        QVERIFY(Ctl<QPlainTextEdit>(window, "txtHinweis")->toPlainText().isEmpty());
        QVERIFY(Ctl<QRadioButton>(window, "optGeschlecht0")->isChecked());
        // isHidden() reports the label's own hidden flag, so the check does not depend on the main
        // window being on screen; isVisible() would.
        QVERIFY(image->isHidden());
        QCOMPARE(info->text(), QString("Adresse:  1 aus  1"));  // left as it is
        // Emptying the link fields hides their buttons while Internet access is on.
        QVERIFY(Ctl<QWidget>(window, "cmdSenden")->isHidden());
        QVERIFY(Ctl<QWidget>(window, "cmdZeigen")->isHidden());
    }

    void lockMainFields() {
        TestEnv env;
        QWidget* window = MainForm();
        // Confirms the unlocked start; otherwise the read-only checks below could pass without
        // LockMainFields doing anything.
        for (const char* name : kDataFields) QVERIFY(!Ctl<QLineEdit>(window, name)->isReadOnly());
        QVERIFY(Ctl<QGroupBox>(window, "fraGeschlecht")->isEnabled());
        LockMainFields(true);
        for (const char* name : kDataFields)
            QVERIFY2(Ctl<QLineEdit>(window, name)->isReadOnly(), name);
        QVERIFY(Ctl<QPlainTextEdit>(window, "txtHinweis")->isReadOnly());
        // Radio buttons have no read-only state, so the lock disables their group box, which
        // disables the buttons inside it.
        QVERIFY(!Ctl<QGroupBox>(window, "fraGeschlecht")->isEnabled());
        // A locked field still shows and reports what a program step puts into it.
        App().InternetOn = true;
        // Read-only stops only the user's typing; setText() still changes the text and emits
        // textChanged.
        Ctl<QLineEdit>(window, "txtEMail")->setText("a@b.de");
        QVERIFY(!Ctl<QWidget>(window, "cmdSenden")->isHidden());
        LockMainFields(false);
        QVERIFY(!Ctl<QLineEdit>(window, "txtZuname")->isReadOnly());
        QVERIFY(Ctl<QGroupBox>(window, "fraGeschlecht")->isEnabled());
    }
};

// Creates the QApplication that widgets need, then runs the private slots, table() once for each
// row of table_data().
QTEST_MAIN(CommandStateTest)
#include "commandstate_test.moc"
