// Keys pressed on the focused control of the main and the result window: every menu shortcut
// fires whatever control has the focus, editing keys that no menu uses still edit; and how the
// navy windows draw disabled buttons and the gender captions.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <map>

#include "app/App.h"
#include "books/Books.h"
#include "records/RecordWindows.h"
#include "records/Records.h"
#include "records/frmAdd.h"
#include "records/frmEdit.h"
#include "search/Search.h"
#include "search/frmSErg.h"
#include "shell/Shell.h"
#include "support/TestSupport.h"
#include "system/System.h"
#include "users/Users.h"

namespace {

// Checks keys and colours in the finished windows. The key tests open a window, wait until it is
// active, put the focus on a chosen control, send keys and compare the actions triggered, the
// field's text or the clipboard. Where a command must not really run, its action is cut off from
// its routine and only counted. The colour tests read palettes, or draw a control into an image
// and count navy and black pixels, with kNavy as the expected palette colour.
const QColor kNavy(0, 0, 128);

// One shortcut to try: the window's name as OpenWindow takes it, the action's object name and the
// keys.
struct MenuKey {
    const char* window;
    const char* item;
    QKeyCombination keys;
};

// The item names are used to look up the actions, so they must match the object names letter for
// letter. Ctrl+X, Ctrl+V and Shift+Delete are the telling entries: text fields commonly use them
// to cut and paste, yet here the menu has to win. Ctrl+X stands for a different item in each of
// the two windows.
const MenuKey kMenuKeys[] = {
    {"frmMain", "mnuAdressbuchOeffnen", Qt::CTRL | Qt::Key_O},
    {"frmMain", "mnuAdressbuchNeu", Qt::CTRL | Qt::Key_N},
    {"frmMain", "mnuAdressbuchDrucker", Qt::SHIFT | Qt::Key_F12},
    {"frmMain", "mnuAdressbuchSchlieeeen", Qt::CTRL | Qt::Key_E},
    {"frmMain", "mnuAdressbuchBeenden", Qt::CTRL | Qt::Key_X},
    {"frmMain", "mnuBearbeitenNeu", QKeyCombination(Qt::Key_F11)},
    {"frmMain", "mnuBearbeitenAendern", QKeyCombination(Qt::Key_F12)},
    {"frmMain", "mnuBearbeitenLoeschen", Qt::SHIFT | Qt::Key_Delete},
    {"frmMain", "mnuBearbeitenAusdrucken", Qt::CTRL | Qt::Key_F12},
    {"frmMain", "mnuSuchenStarten", QKeyCombination(Qt::Key_F3)},
    {"frmMain", "mnuSuchenVerwalten", Qt::CTRL | Qt::Key_V},
    {"frmMain", "mnuBenutzerPasswort", Qt::SHIFT | Qt::Key_F5},
    {"frmMain", "mnuBenutzerNeu", Qt::SHIFT | Qt::Key_F6},
    {"frmMain", "mnuBenutzerLoeschen", Qt::SHIFT | Qt::Key_F7},
    {"frmMain", "mnuBenutzerRechte", Qt::SHIFT | Qt::Key_F8},
    {"frmMain", "mnuNavigierenErste", QKeyCombination(Qt::Key_F5)},
    {"frmMain", "mnuNavigierenVorherige", QKeyCombination(Qt::Key_F6)},
    {"frmMain", "mnuNavigierenNaechste", QKeyCombination(Qt::Key_F7)},
    {"frmMain", "mnuNavigierenLetzte", QKeyCombination(Qt::Key_F8)},
    {"frmSErg", "mnuZurueckHaupt", Qt::CTRL | Qt::Key_X},
    {"frmSErg", "mnuNavigierenErste", QKeyCombination(Qt::Key_F5)},
    {"frmSErg", "mnuNavigierenVorherige", QKeyCombination(Qt::Key_F6)},
    {"frmSErg", "mnuNavigierenNaechste", QKeyCombination(Qt::Key_F7)},
    {"frmSErg", "mnuNavigierenLetzte", QKeyCombination(Qt::Key_F8)},
};

// Where the focus is when the key is pressed.
enum class Focus { Editable, ReadOnly, Note, CheckBox };
// The text goes into the row's name, the enum value into its focus column as an int.
const std::pair<Focus, const char*> kFocus[] = {
    {Focus::Editable, "editable field"},
    {Focus::ReadOnly, "read-only field"},
    {Focus::Note, "txtHinweis"},
    {Focus::CheckBox, "check box"},
};

// Any name other than "frmMain" gives a new frmSErg. Activation may come later than this call, so
// callers wait with qWaitForWindowActive; until a window is active, QApplication::focusWidget() is
// null.
QMainWindow* OpenWindow(const QString& name) {
    QMainWindow* window = name == "frmMain" ? MainForm() : new frmSErg;
    window->show();
    window->activateWindow();
    return window;
}

// Puts the focus on the control and gives it some text; returns the focused control.
QWidget* FocusOn(QWidget* window, Focus focus) {
    QWidget* target = nullptr;
    switch (focus) {
        case Focus::Editable: {
            auto* edit = Ctl<QLineEdit>(window, "txtZuname");
            // Set here and not taken as found, so the case does not depend on the state in which
            // the window leaves its fields.
            edit->setReadOnly(false);
            edit->setText("Meier");
            target = edit;
            break;
        }
        case Focus::ReadOnly: {
            auto* edit = Ctl<QLineEdit>(window, "txtOrt");
            edit->setReadOnly(true);
            edit->setText("Wien");
            target = edit;
            break;
        }
        case Focus::Note: {
            auto* note = Ctl<QPlainTextEdit>(window, "txtHinweis");
            note->setReadOnly(false);
            note->setPlainText("Notiz");
            target = note;
            break;
        }
        case Focus::CheckBox:
            target = Ctl<QCheckBox>(window, "chkFoto");
            break;
    }
    target->setFocus(Qt::OtherFocusReason);
    return target;
}

// A check box has no text to lose and gives an empty string, so the comparison before and after
// the key holds for it of itself.
QString TextOf(QWidget* widget) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* note = qobject_cast<QPlainTextEdit*>(widget)) return note->toPlainText();
    return QString();
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    // Crosses 24 shortcuts with 4 kinds of control, which makes 96 rows with names such as
    // "frmMain Ctrl+O in editable field".
    void menuKeysFireFromEveryControl_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<int>("focus");
        for (const MenuKey& k : kMenuKeys) {
            for (const auto& [focus, where] : kFocus) {
                const QString row =
                    QString("%1 %2 in %3").arg(k.window, QKeySequence(k.keys).toString(), where);
                QTest::newRow(qPrintable(row))
                    << QString(k.window) << QString(k.item) << k.keys << int(focus);
            }
        }
    }

    void menuKeysFireFromEveryControl() {
        QFETCH(QString, window);
        QFETCH(QString, item);
        QFETCH(QKeyCombination, keys);
        QFETCH(int, focus);
        TestEnv env;
        QMainWindow* w = OpenWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(w));
        // Every command enabled and cut off from its routine: what counts here is whether
        // the key reaches the menu item.
        for (QAction* action : w->findChildren<QAction*>()) action->setEnabled(true);
        auto* action = Ctl<QAction>(w, qPrintable(item));
        QVERIFY(action);
        // Before the spy is made: this call drops every connection of the signal, and would drop
        // the spy's as well.
        QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
        QSignalSpy triggered(action, &QAction::triggered);

        QWidget* target = FocusOn(w, Focus(focus));
        // Makes sure that the control really took the focus; otherwise the key would be tried on
        // some other widget.
        QCOMPARE(QApplication::focusWidget(), target);
        const QString before = TextOf(target);
        QTest::keyClick(QApplication::focusWidget(), keys.key(), keys.keyboardModifiers());
        // Exactly one: 0 would mean that the field kept the key or that two items claimed it,
        // since Qt triggers neither action of an ambiguous shortcut.
        QCOMPARE(triggered.count(), 1);
        // The key was the menu's: the field neither cut, pasted nor lost its text.
        QCOMPARE(TextOf(target), before);
    }

    // Keys that no enabled menu item uses still edit the field the focus is in.
    void editingKeysStillWork_data() {
        // Each row starts from the text "Meier" with the cursor at its end and "Abc" on the
        // clipboard. The keys are sent first, then the typed text; an empty clipboard column means
        // that the clipboard is not compared.
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QList<QKeyCombination>>("keys");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("clipboard");
        using L = QList<QKeyCombination>;
        const QKeyCombination home(Qt::Key_Home), end(Qt::Key_End), left(Qt::Key_Left);
        const QKeyCombination all = Qt::CTRL | Qt::Key_A, copy = Qt::CTRL | Qt::Key_C;
        QTest::newRow("Home") << false << L{home} << "x"
                              << "xMeier"
                              << "";
        // Home comes first so that End has a way to go; from the start position alone, End would
        // change nothing and prove nothing.
        QTest::newRow("End") << false << L{home, end} << "x"
                             << "Meierx"
                             << "";
        // Two steps left from the end of "Meier" stand before the "er", so x gives "Meixer".
        QTest::newRow("arrow left") << false << L{left, left} << "x"
                                    << "Meixer"
                                    << "";
        QTest::newRow("Ctrl+A replaces") << false << L{all} << "x"
                                         << "x"
                                         << "";
        QTest::newRow("Ctrl+A Ctrl+C copies") << false << L{all, copy} << ""
                                              << "Meier"
                                              << "Meier";
        // Copying must work in a read-only field too, and the text must stay as it was.
        QTest::newRow("read-only copies") << true << L{all, copy} << ""
                                          << "Meier"
                                          << "Meier";
        // Ctrl+V is "Suchergebnis verwalten" only while that command is enabled.
        QTest::newRow("Ctrl+V pastes while its command is off")
            << false << L{end, Qt::CTRL | Qt::Key_V} << ""
            << "MeierAbc"
            << "Abc";
    }

    void editingKeysStillWork() {
        QFETCH(bool, readOnly);
        QFETCH(QList<QKeyCombination>, keys);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(QString, clipboard);
        TestEnv env;
        UpdateCommandState();  // no book: most commands off, "&Beenden" on
        QMainWindow* w = OpenWindow("frmMain");
        QVERIFY(QTest::qWaitForWindowActive(w));
        // A known value, so that the rows that copy can tell "Meier" from what was there before,
        // and the row that pastes knows what to expect.
        QApplication::clipboard()->setText("Abc");
        auto* edit = qobject_cast<QLineEdit*>(FocusOn(w, Focus::Editable));
        // After FocusOn, which makes the field writable.
        edit->setReadOnly(readOnly);
        // Drops any selection and puts the cursor at the end, the position from which the rows
        // count.
        edit->end(false);
        for (const QKeyCombination& k : keys)
            QTest::keyClick(QApplication::focusWidget(), k.key(), k.keyboardModifiers());
        if (!typed.isEmpty()) QTest::keyClicks(QApplication::focusWidget(), typed);
        QCOMPARE(edit->text(), text);
        if (!clipboard.isEmpty()) QCOMPARE(QApplication::clipboard()->text(), clipboard);
        // "Beenden" stays enabled in this state, so the test also makes sure that no editing key
        // ended the program.
        QVERIFY(ExitCodes().empty());
    }

    // A disabled button must look disabled also where the window's text is navy.
    void disabledNavyButtonsLookDisabled_data() {
        QTest::addColumn<QString>("window");
        for (const char* name : {"frmMain", "frmSErg", "frmAdd", "frmEdit"})
            QTest::newRow(name) << QString(name);
    }

    void disabledNavyButtonsLookDisabled() {
        QFETCH(QString, window);
        TestEnv env;
        // The casts give the two branches of each conditional a common type; the window classes
        // themselves are different pointer types.
        QWidget* w = window == "frmMain"   ? static_cast<QWidget*>(MainForm())
                     : window == "frmSErg" ? new frmSErg
                     : window == "frmAdd"  ? static_cast<QWidget*>(AddForm())
                                           : EditForm();
        // Counts the buttons really compared, so a window in which no navy button was found fails
        // instead of passing unchecked.
        int navyButtons = 0;
        for (QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
            const QPalette& p = button->palette();
            // A push button draws its caption in ButtonText; check boxes and radio buttons draw
            // theirs in WindowText.
            const QPalette::ColorRole role =
                qobject_cast<QPushButton*>(button) ? QPalette::ButtonText : QPalette::WindowText;
            if (p.color(QPalette::Active, role) != kNavy) continue;
            ++navyButtons;
            // With the same colour in both groups a disabled caption would look like an enabled
            // one.
            QVERIFY2(p.color(QPalette::Disabled, role) != p.color(QPalette::Active, role),
                     qPrintable(button->objectName()));
        }
        QVERIFY(navyButtons >= 1);
        // Called while env still exists; the environment goes only when the function returns.
        DestroyRecordWindows();
    }

    void bothLAccessKeysReachable_data() {
        QTest::addColumn<bool>("deleteEnabled");
        QTest::addColumn<int>("presses");  // of L before Enter
        QTest::addColumn<QString>("runs");
        // The first L reaches "löschen", the second "Liste", and the third wraps round to
        // "löschen". With "löschen" disabled, a single L is enough for "Liste".
        QTest::newRow("first L: Benutzer löschen") << true << 1 << "mnuBenutzerLoeschen";
        QTest::newRow("second L: Liste aller Benutzer") << true << 2 << "mnuBenutzerListe";
        QTest::newRow("third L: round again") << true << 3 << "mnuBenutzerLoeschen";
        QTest::newRow("guest: L reaches the list") << false << 1 << "mnuBenutzerListe";
    }

    // "Benutzer &löschen" and "&Liste aller Benutzer" share the letter L: in the open menu
    // each L moves to the next of them and Enter runs the one reached, so both are reachable.
    void bothLAccessKeysReachable() {
        QFETCH(bool, deleteEnabled);
        QFETCH(int, presses);
        QFETCH(QString, runs);
        TestEnv env;
        QMainWindow* w = OpenWindow("frmMain");
        QVERIFY(QTest::qWaitForWindowActive(w));
        for (QAction* action : w->findChildren<QAction*>()) action->setEnabled(true);
        auto* loeschen = Ctl<QAction>(w, "mnuBenutzerLoeschen");
        auto* liste = Ctl<QAction>(w, "mnuBenutzerListe");
        // After the loop that enables everything, which would otherwise switch the item on again
        // in the guest row.
        loeschen->setEnabled(deleteEnabled);
        std::map<QString, int> ran;
        // Both items lose their own routines and get a counter under their object name, so no user
        // is deleted and no list is made.
        for (QAction* action : {loeschen, liste}) {
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            QObject::connect(action, &QAction::triggered, action,
                             [&ran, action] { ++ran[action->objectName()]; });
        }
        auto* menu = w->findChild<QMenu*>("mnuBenutzer");
        // popup() returns at once, where exec() would hold the test until the menu closed.
        menu->popup(w->mapToGlobal(QPoint(20, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        // An open menu has the keyboard: its keys go to it, not to the window's focus.
        QCOMPARE(QApplication::activePopupWidget(), menu);
        for (int i = 0; i < presses; ++i) QTest::keyClick(menu, Qt::Key_L);
        // Where only one enabled item has the letter, L runs it and closes the menu, and Return
        // must not be sent any more. If the menu is still open, L has only moved the highlight and
        // Return runs the item it stands on.
        if (menu->isVisible()) {
            QVERIFY(ran.empty());  // L alone only moves while two items share it
            QTest::keyClick(menu, Qt::Key_Return);
        }
        // Comparing the whole map shows that the expected item ran once and the other not at all.
        // The extra parentheses keep the commas of the map from splitting the macro's arguments.
        QCOMPARE(ran, (std::map<QString, int>{{runs, 1}}));
    }

    // The gender captions of the entry and change windows are drawn in the windows' navy too.
    void entryGenderCaptionsAreNavy_data() {
        QTest::addColumn<QString>("window");
        QTest::newRow("frmAdd") << "frmAdd";
        QTest::newRow("frmEdit") << "frmEdit";
    }

    void entryGenderCaptionsAreNavy() {
        QFETCH(QString, window);
        TestEnv env;
        QWidget* w = window == "frmAdd" ? static_cast<QWidget*>(AddForm()) : EditForm();
        w->show();
        for (const char* name : {"optGeschlecht0", "optGeschlecht1", "optGeschlecht2"}) {
            // grab() draws the control as it would appear, so a style that ignores the palette is
            // noticed as well.
            const QImage picture = Ctl<QRadioButton>(w, name)->grab().toImage();
            int navy = 0, black = 0;
            for (int y = 0; y < picture.height(); ++y) {
                // Starts after the left third, where the round indicator is drawn in colours of
                // its own; in a picture 90 pixels wide the count begins at x = 30.
                for (int x = picture.width() / 3; x < picture.width(); ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    // Navy (0, 0, 128) counts here and black (0, 0, 0) in the next line. Paler
                    // edge pixels of smoothed letters, such as (64, 64, 160), count as neither.
                    if (c.red() < 40 && c.green() < 40 && c.blue() > 90) ++navy;
                    if (c.red() < 40 && c.green() < 40 && c.blue() < 40) ++black;
                }
            }
            QVERIFY2(navy > 0 && black == 0, name);
        }
        DestroyRecordWindows();
    }

    // The gender captions of the main window are written in the window's navy 9-point face.
    void genderCaptionsInTheWindowsFace() {
        TestEnv env;
        QMainWindow* w = MainForm();
        w->show();
        for (const char* name : {"optGeschlecht0", "optGeschlecht1", "optGeschlecht2"}) {
            auto* option = Ctl<QRadioButton>(w, name);
            QVERIFY(option);
            // Compared with the window's own family and not with a fixed name, as the fonts
            // installed differ from one system to the next.
            QCOMPARE(option->font().family(), w->font().family());
            QCOMPARE(option->font().pointSizeF(), 9.0);
            QCOMPARE(option->palette().color(QPalette::Active, QPalette::WindowText), kNavy);
            // Drawn, the caption's darkest pixels are navy, not black.
            const QImage picture = option->grab().toImage();
            // The palette alone does not prove what is painted, so the pixels are counted as in
            // entryGenderCaptionsAreNavy, with the same limits.
            int navy = 0, black = 0;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = picture.width() / 3; x < picture.width(); ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    if (c.red() < 40 && c.green() < 40 && c.blue() > 90) ++navy;
                    if (c.red() < 40 && c.green() < 40 && c.blue() < 40) ++black;
                }
            }
            QVERIFY2(navy > 0 && black == 0, name);
        }
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
