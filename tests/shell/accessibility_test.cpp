// What a screen reader learns from every window: each control has a name that says what it
// is, each field is labelled by its label, the windows are windows; and keys a keyboard user
// relies on: Alt+letter never types, Escape leaves, Tab follows the reading order.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "app/App.h"
#include "books/frmNewUser.h"
#include "records/RecordWindows.h"
#include "records/Records.h"
#include "records/frmAdd.h"
#include "records/frmEdit.h"
#include "search/frmSErg.h"
#include "shell/AppState.h"
#include "shell/HelpViewer.h"
#include "shell/Locations.h"
#include "shell/Shell.h"
#include "shell/Twips.h"
#include "support/AllWindows.h"
#include "support/TestSupport.h"

namespace {

// The control of that name, or the button that shows the toolbar action of that name.
QWidget* Control(QWidget* window, const QString& name) {
    if (auto* widget = Ctl<QWidget>(window, qPrintable(name))) return widget;
    if (auto* action = Ctl<QAction>(window, qPrintable(name))) {
        for (QObject* shown : action->associatedObjects())
            if (shown->inherits("QToolButton")) return static_cast<QWidget*>(shown);
    }
    return nullptr;
}

QString AccessibleName(QObject* object) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

bool IsControlName(const QString& name) {
    for (const char* prefix : {"txt", "cmd", "chk", "opt", "fra", "img", "lst"})
        if (name.startsWith(QLatin1String(prefix))) return true;
    return false;
}

struct ExpectedName {
    const char* window;
    const char* control;
    const char* name;
};

// What a screen reader says for a control; the labelled fields say their label.
const ExpectedName kExpectedNames[] = {
    {"frmMain", "txtZuname", "Zuname"},
    {"frmMain", "txtTelPrivat", "Telefon (privat)"},
    {"frmMain", "txtHinweis", "Hinweis"},
    {"frmMain", "fraGeschlecht", "Geschlecht"},
    {"frmMain", "imgFoto", "Foto"},
    {"frmMain", "cmdSenden", "E-Mail senden"},
    {"frmMain", "cmdZeigen", "Internet-Adresse zeigen"},
    {"frmMain", "T1", "Vorhandene Adreßbuch-Datei öffnen"},
    {"frmSErg", "txtZuname", "Zuname/Firma"},
    {"frmSErg", "txtOrt", "Ort"},
    {"frmSErg", "T1", "Zurüch zum Hauptformular"},
    {"frmSErg", "T7", "Letzte gefundene Adresse"},
    {"frmAdd", "txtStrasse", "Straße / Nr."},
    {"frmAdd", "txtHinweis", "Hinweis"},
    {"frmAdd", "fraGeschlecht", "Geschlecht"},
    {"frmAdd", "chkName", "Zuname in Großbuchstaben, Vorname mit großem Anfangsbuchstaben"},
    {"frmEdit", "txtKennung", "Kennung"},
    {"frmSuchen", "txtZuname", "Feld Zuname"},
    {"frmSuchen", "chkZN", "Zuname nicht"},
    {"frmSuchen", "chkZE", "Zuname enthält"},
    {"frmSuchen", "chkZG", "Zuname gleich"},
    {"frmSuchen", "chkSE", "Straße / Nr. enthält"},
    {"frmSuchen", "chkHG", "Hinweis gleich"},
    {"frmSuchen", "chkNG", "Geschlecht / Firma ignorieren"},
    {"frmSuchen", "fraGeschlecht", "Geschlecht"},
    {"frmAnmelden", "txtUName", "Benutzername"},
    {"frmAnmelden", "txtUPassword", "Paßwort"},
    {"frmNewUser", "txtUVerify", "Bestätigung"},
    {"frmKonfig", "txtStartPasswort", "Paßwort zum Starten des Quorvanes"},
    {"frmKonfig", "txtKonfigPasswort", "Paßwort zum Konfigurieren des Quorvanes"},
    {"frmKonfig", "txtKonfigBestaetigung", "Bestätigung"},
    {"frmPWD", "txtUPassword", "Paßwort eingeben"},
    {"frmPasswortAendern", "txtUOPassword", "Altes Paßwort"},
    {"frmDelUser", "txtUName", "Benutzername"},
    {"frmStart", "cmdOK", "Start"},
    {"frmStart", "imgStart", "Quorvane"},
    {"frmHilfe", "cmdSchliessen", "Schließen"},
};

struct TabOrder {
    const char* window;
    const char* sequence;  // from the first control, blank-separated
};

// Tab walks each window as it reads, left to right and row by row.
const TabOrder kTabOrders[] = {
    {"frmMain",
     "txtZuname txtVorname optGeschlecht0 txtTitel txtFirma txtAbteilung txtPosition txtStrasse "
     "txtPLZ txtOrt txtLand chkFoto cmdFotoZeigen txtTelPrivat txtTelDienst txtFax txtEMail "
     "txtURL txtKennung txtHinweis"},
    {"frmAdd",
     "txtZuname chkName txtVorname optGeschlecht0 txtTitel txtFirma txtAbteilung txtPosition "
     "txtStrasse txtPLZ txtOrt txtLand cmdFotoAuswaehlen txtTelPrivat txtTelDienst txtFax "
     "txtEMail txtURL txtKennung txtHinweis cmdAbbrechen cmdNaechster cmdFertig"},
    {"frmEdit",
     "txtZuname txtVorname optGeschlecht0 txtTitel txtFirma txtAbteilung txtPosition txtStrasse "
     "txtPLZ txtOrt txtLand cmdFotoAuswaehlen txtTelPrivat txtTelDienst txtFax txtEMail txtURL "
     "txtKennung txtHinweis cmdAbbrechen cmdNaechster cmdFertig"},
    {"frmKonfig",
     "txtStartPasswort txtStartBestaetigung txtKonfigPasswort txtKonfigBestaetigung "
     "cmdAbbrechen cmdOK optInternetNein"},
};

QWidget* Show(const QString& name) {
    QWidget* window = MakeWindow(name);
    window->setWindowModality(Qt::NonModal);  // shown, not run: the test goes on meanwhile
    window->show();
    window->activateWindow();
    return window;
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Alt with a letter as the X server delivers it: through the shortcuts first, then, when no
// shortcut took it, to the focused control with the letter as its text. (QTest's own Alt key
// comes without text and so cannot show a letter being typed.)
void PressAlt(Qt::Key key, const QString& letter) {
    QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
    QKeyEvent press(QEvent::KeyPress, key, Qt::AltModifier, letter);
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::AltModifier, letter);
    QApplication::sendEvent(QApplication::focusWidget(), &release);
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void init() { env_ = std::make_unique<TestEnv>(); }
    void cleanup() {
        DestroyRecordWindows();
        env_.reset();
    }

    // At the usual 96 dpi a pixel is exactly 15 twips, so the designed places are exact.
    void twipsAtTheUsualResolution() {
        QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96.0);
        QCOMPARE(TwipsPerPixel(), 15.0);
        QCOMPARE(Tw(7368), 491);
        QCOMPARE(TwRect(1440, 480, 1900, 288), QRect(96, 32, 127, 19));
    }

    void everyControlIsNamed_data() {
        QTest::addColumn<QString>("window");
        for (const QString& name : EveryWindowName()) QTest::newRow(qPrintable(name)) << name;
    }

    // Every control of every window, shown or not, has a name that is more than its kind.
    void everyControlIsNamed() {
        QFETCH(QString, window);
        QWidget* w = MakeWindow(window);
        QVERIFY(w);
        int controls = 0;
        for (QWidget* child : w->findChildren<QWidget*>()) {
            if (!IsControlName(child->objectName())) continue;
            ++controls;
            QVERIFY2(!AccessibleName(child).trimmed().isEmpty(), qPrintable(child->objectName()));
        }
        QVERIFY(controls > 0);
    }

    void namesSayWhatTheControlIs_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        for (const ExpectedName& e : kExpectedNames) {
            QTest::newRow(qPrintable(QString("%1 %2").arg(e.window, e.control)))
                << QString(e.window) << QString(e.control) << QString::fromUtf8(e.name);
        }
    }

    void namesSayWhatTheControlIs() {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QString, name);
        QWidget* c = Control(MakeWindow(window), control);
        QVERIFY(c);
        QCOMPARE(AccessibleName(c), name);
    }

    void fieldsAreLabelledByTheirLabels_data() {
        QTest::addColumn<QString>("window");
        for (const char* name :
             {"frmMain", "frmSErg", "frmAdd", "frmEdit", "frmSuchen", "frmAnmelden", "frmNewUser",
              "frmKonfig", "frmPWD", "frmPasswortAendern", "frmDelUser"})
            QTest::newRow(name) << QString(name);
    }

    // Each text field is labelled by the label that stands beside it, and that label knows it.
    void fieldsAreLabelledByTheirLabels() {
        QFETCH(QString, window);
        QWidget* w = Show(window);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        int fields = 0;
        for (QWidget* field : w->findChildren<QWidget*>()) {
            if (!qobject_cast<QLineEdit*>(field) && !qobject_cast<QPlainTextEdit*>(field)) continue;
            if (!field->objectName().startsWith("txt")) continue;
            ++fields;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(field);
            const auto labels = face->relations(QAccessible::Label);
            QVERIFY2(labels.size() == 1, qPrintable(field->objectName()));
            QAccessibleInterface* label = labels.first().first;
            QCOMPARE(label->role(), QAccessible::StaticText);
            QCOMPARE(label->text(QAccessible::Name), face->text(QAccessible::Name));
            // Both labels and fields stand in one row: the label to the left.
            const QRect labelRect = label->rect();
            const QRect fieldRect = face->rect();
            QVERIFY2(labelRect.right() < fieldRect.left() &&
                         labelRect.bottom() >= fieldRect.top() &&
                         labelRect.top() <= fieldRect.bottom(),
                     qPrintable(QString("%1: label %2..%3, field from %4")
                                    .arg(field->objectName())
                                    .arg(labelRect.left())
                                    .arg(labelRect.right())
                                    .arg(fieldRect.left())));
        }
        QVERIFY(fields > 0);
    }

    // Windows of their own are read as windows, never as "filler".
    void windowsAreWindows_data() {
        QTest::addColumn<QString>("window");
        for (const QString& name : EveryWindowName()) QTest::newRow(qPrintable(name)) << name;
    }

    void windowsAreWindows() {
        QFETCH(QString, window);
        QWidget* w = MakeWindow(window);
        const QAccessible::Role role = QAccessible::queryAccessibleInterface(w)->role();
        QVERIFY2(role == QAccessible::Window || role == QAccessible::Dialog,
                 qPrintable(QString::number(role)));
        QCOMPARE(AccessibleName(w), w->windowTitle());
    }

    void altLetterNeverTypes_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("cancelEnabled");
        QTest::newRow("password, Abbrechen disabled") << "txtUPassword" << false;
        QTest::newRow("name, Abbrechen disabled") << "txtUName" << false;
        QTest::newRow("password, Abbrechen enabled") << "txtUPassword" << true;
    }

    // "&Abbrechen" is Alt+A. Disabled, Alt+A must not type an "a" unseen into the password;
    // enabled, it presses the button. Alt+Q belongs to nothing and types nothing either.
    void altLetterNeverTypes() {
        QFETCH(QString, field);
        QFETCH(bool, cancelEnabled);
        auto* dialog = new frmNewUser;
        dialog->setWindowModality(Qt::NonModal);  // shown, not run: the test goes on meanwhile
        dialog->cmdAbbrechen->setEnabled(cancelEnabled);
        dialog->show();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto* edit = Ctl<QLineEdit>(dialog, qPrintable(field));
        edit->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), "geheim");
        App().DialogResult = 0;
        PressAlt(Qt::Key_Q, "q");
        QCOMPARE(edit->text(), QString("geheim"));
        PressAlt(Qt::Key_A, "a");
        QCOMPARE(edit->text(), QString("geheim"));
        if (cancelEnabled) {
            QTRY_COMPARE(App().DialogResult, std::int16_t(2));
        } else {
            QTest::qWait(200);  // a pressed button would click by now
            QCOMPARE(App().DialogResult, std::int16_t(0));
            // Letters without Alt still type.
            QTest::keyClicks(QApplication::focusWidget(), "X");
            QCOMPARE(edit->text(), QString("geheimX"));
        }
    }

    // Alt+letter in the main window's fields, where no menu title owns the letter.
    void altLetterNeverTypesInTheMainWindow() {
        QWidget* main = Show("frmMain");
        QVERIFY(QTest::qWaitForWindowActive(main));
        auto* note = Ctl<QPlainTextEdit>(main, "txtHinweis");
        note->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), "Notiz");
        PressAlt(Qt::Key_Q, "q");
        QCOMPARE(note->toPlainText(), QString("Notiz"));
    }

    void escapeLeaves_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("focus");
        QTest::newRow("entry window, field") << "frmAdd"
                                             << "txtOrt";
        QTest::newRow("entry window, note") << "frmAdd"
                                            << "txtHinweis";
        QTest::newRow("change window, field") << "frmEdit"
                                              << "txtZuname";
        QTest::newRow("change window, option") << "frmEdit"
                                               << "optGeschlecht0";
        QTest::newRow("result window, field") << "frmSErg"
                                              << "txtZuname";
        QTest::newRow("help viewer") << "frmHilfe"
                                     << "txtHilfe";
    }

    // Escape is "Abbrechen" or "Zurück": the window goes and the main window comes back.
    void escapeLeaves() {
        QFETCH(QString, window);
        QFETCH(QString, focus);
        QWidget* main = MainForm();
        if (window != "frmHilfe") main->hide();
        QWidget* w = Show(window);
        QVERIFY(QTest::qWaitForWindowActive(w));
        Ctl<QWidget>(w, qPrintable(focus))->setFocus();
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        QPointer<QWidget> guard(w);
        Press(Qt::Key_Escape);
        if (window == "frmHilfe") {
            QTRY_VERIFY(!guard || !guard->isVisible());
        } else {
            // "Zurück" destroys the program's own result window, not this one: the main
            // window coming back shows that Escape ran it.
            if (window != "frmSErg") QTRY_VERIFY(!guard || !guard->isVisible());
            QVERIFY(main->isVisible());
        }
    }

    void helpViewerClosesWithItsButton() {
        QWidget* viewer = Show("frmHilfe");
        auto* close = Ctl<QPushButton>(viewer, "cmdSchliessen");
        QVERIFY(close);
        QCOMPARE(close->text(), QString("&Schließen"));
        QPointer<QWidget> guard(viewer);
        close->click();
        QTRY_VERIFY(!guard || !guard->isVisible());
    }

    void tabFollowsTheReadingOrder_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QStringList>("sequence");
        for (const TabOrder& t : kTabOrders) {
            QTest::newRow(t.window)
                << QString(t.window) << QString(t.sequence).split(' ', Qt::SkipEmptyParts);
        }
    }

    void tabFollowsTheReadingOrder() {
        QFETCH(QString, window);
        QFETCH(QStringList, sequence);
        QWidget* w = Show(window);
        QVERIFY(QTest::qWaitForWindowActive(w));
        Ctl<QWidget>(w, qPrintable(sequence.first()))->setFocus(Qt::OtherFocusReason);
        QStringList walked{QApplication::focusWidget()->objectName()};
        for (qsizetype i = 1; i < sequence.size(); ++i) {
            Press(Qt::Key_Tab);
            walked << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(walked, sequence);
    }

    // In Hinweis both Shift+Enter and Ctrl+Enter break the line; Enter alone moves on.
    void lineBreaksInTheNote() {
        QWidget* w = Show("frmAdd");
        QVERIFY(QTest::qWaitForWindowActive(w));
        auto* note = Ctl<QPlainTextEdit>(w, "txtHinweis");
        note->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), "a");
        Press(Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), "b");
        Press(Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(QApplication::focusWidget(), "c");
        QCOMPARE(note->toPlainText(), QString("a\nb\nc"));
        QCOMPARE(QApplication::focusWidget(), note);
    }

    void focusFrameAtTheChainsEnd_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        QTest::newRow("entry window: Beenden") << "frmAdd"
                                               << "cmdFertig";
        QTest::newRow("search window: Suchen") << "frmSuchen"
                                               << "cmdSuchen";
    }

    // Enter in the last field moves to the button as Tab would, and the button shows it.
    void focusFrameAtTheChainsEnd() {
        QFETCH(QString, window);
        QFETCH(QString, button);
        QWidget* w = Show(window);
        QVERIFY(QTest::qWaitForWindowActive(w));
        Ctl<QWidget>(w, "txtHinweis")->setFocus(Qt::MouseFocusReason);
        Press(Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget()->objectName(), button);
        const QImage withFrame = QApplication::focusWidget()->grab().toImage();
        w->setAttribute(Qt::WA_KeyboardFocusChange, false);  // as after a mouse click
        const QImage plain = QApplication::focusWidget()->grab().toImage();
        QVERIFY(withFrame != plain);
    }

    // The configuration dialog opens with the focus where typing goes, and Shift+Tab from
    // there reaches the selected answer, not the other one.
    void configurationDialogFocus() {
        QWidget* w = Show("frmKonfig");
        QVERIFY(QTest::qWaitForWindowActive(w));
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("txtStartPasswort"));
        Press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("optInternetNein"));
        Press(Qt::Key_Left);
        QVERIFY(Ctl<QRadioButton>(w, "optInternetJa")->isChecked());
        QVERIFY(!Ctl<QRadioButton>(w, "optInternetNein")->isChecked());
    }

private:
    std::unique_ptr<TestEnv> env_;
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
