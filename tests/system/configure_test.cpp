// The configuration dialog: layout, checks, what is written, the configuration password.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>

#include "SystemFixture.h"
#include "shell/Shell.h"
#include "shell/Twips.h"
#include "storage/Passwords.h"
#include "support/TestSupport.h"
#include "system/System.h"

namespace {

const char* kFields[] = {"txtStartPasswort", "txtStartBestaetigung", "txtKonfigPasswort",
                         "txtKonfigBestaetigung"};

// Adds one step for the password prompt that precedes the configuration dialog when a
// configuration password is stored. Steps are used in the order queued, so call this before
// queueing the step for the dialog itself. The text is captured by value because the lambda runs
// after this function has returned. "<Abbrechen>" is a marker: it presses the cancel button and is
// not typed.
void QueueConfigPassword(const QString& typed) {
    OnNextModal([typed](QWidget* w) {
        QCOMPARE(w->objectName(), QString("frmPWD"));
        QCOMPARE(w->windowTitle(), QString("Konfiguration"));
        if (typed == "<Abbrechen>") return Click(w, "cmdAbbrechen");
        SetText(w, "txtUPassword", typed);
        Click(w, "cmdOK");
    });
}

// The wording differs only in the noun passed as what: "Starten" for the start password pair,
// "Konfigurieren" for the configuration password pair.
void CheckMismatchBox(const MessageRequest& m, const QString& what) {
    QCOMPARE(m.text, "Das Paßwort zum " + what + " und seine Bestätigung stimmen nicht überein!");
    QCOMPARE(m.title, QString("Eingabefehler"));
    QCOMPARE(m.buttons, MsgButtons::Ok);
    QCOMPARE(m.icon, MsgIcon::Critical);
}

}  // namespace

// The usual course of a test is to write a settings file, queue steps for the dialogs to come,
// call ConfigureProgram and then read the file back. Steps must be queued first, because
// ConfigureProgram returns only when its dialogs are done. Inside a step a failed QCOMPARE or
// QVERIFY normally leaves just the lambda, so the click that closes the dialog is then not
// reached.
class ConfigureTest : public QObject {
    Q_OBJECT
private slots:
    // The default items hold an empty configuration password, so the dialog opens without a prompt
    // before it and one queued step is enough.
    void layout() {
        TestEnv env;
        WriteSystemDb(SystemDbFile(), DefaultItems());
        OnNextModal([](QWidget* w) {
            QCOMPARE(w->windowTitle(), QString("Konfigurieren vom Quorvane"));
            QCOMPARE(w->width(), Tw(6012));
            // Without a close button in the title bar, the dialog is left through its own buttons,
            // which set the result checked at the end.
            QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
            auto* label = Ctl<QLabel>(w, "Label5");
            QCOMPARE(label->text(), QString("Haben Sie einen Internet-Zugang  (EMail und WWW)?"));
            QCOMPARE(label->geometry(), TwRect(120, 120, 4332, 252));
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 0, 255));
            QCOMPARE(Ctl<QLabel>(w, "Label4")->palette().color(QPalette::WindowText),
                     QColor(192, 0, 0));
            QCOMPARE(Ctl<QLabel>(w, "Label8")->palette().color(QPalette::WindowText),
                     QColor(0, 128, 0));
            QCOMPARE(Ctl<QLabel>(w, "Label8")->text(),
                     QString("Paßwort zum Konfigurieren des Quorvanes"));
            QCOMPARE(
                Ctl<QLabel>(w, "Label7")->text(),
                QString(
                    "ACHTUNG: Dieses Paßwort hat mit den Adreßbuch-Passwörtern nichts zu tun!"));
            // At its place, and wider only as far as its caption needs, short of "Nein".
            auto* ja = Ctl<QRadioButton>(w, "optInternetJa");
            QCOMPARE(ja->pos(), TwRect(4560, 100, 492, 252).topLeft());
            QVERIFY(ja->width() >= Tw(492));
            QVERIFY(ja->geometry().right() < Ctl<QRadioButton>(w, "optInternetNein")->x());
            QCOMPARE(Ctl<QLineEdit>(w, "txtKonfigBestaetigung")->geometry(),
                     TwRect(4320, 3000, 1572, 288));
            for (const char* f : kFields)
                QCOMPARE(Ctl<QLineEdit>(w, f)->echoMode(), QLineEdit::Password);
            auto* cancel = Ctl<QPushButton>(w, "cmdAbbrechen");
            auto* ok = Ctl<QPushButton>(w, "cmdOK");
            QCOMPARE(cancel->text(), QString("&Abbrechen"));
            QCOMPARE(ok->text(), QString("&O K"));
            QVERIFY(cancel->x() < ok->x());
            QCOMPARE(cancel->y(), ok->y());
            // The lower bound is 3360 + 252 = 3612. The last password field ends at 3000 + 288 =
            // 3288, so the buttons stay clear of it by at least 324 units.
            QVERIFY(cancel->y() >= Tw(3360 + 252));
            // Exactly one of the options is selected.
            Click(w, "optInternetJa");
            // Both directions are clicked because the file starts with "No": checking only that
            // "Nein" excludes "Ja" would pass even if the options were independent.
            QVERIFY(!Ctl<QRadioButton>(w, "optInternetNein")->isChecked());
            Click(w, "optInternetNein");
            QVERIFY(!Ctl<QRadioButton>(w, "optInternetJa")->isChecked());
            // Enter moves through the fields and then to O K, without pressing it.
            Ctl<QLineEdit>(w, "txtStartPasswort")->setFocus();
            for (const char* next :
                 {"txtStartBestaetigung", "txtKonfigPasswort", "txtKonfigBestaetigung", "cmdOK"}) {
                // The key goes to whatever holds the focus now, so each round starts where the
                // previous one ended. Four presses lead from the first field to cmdOK.
                QTest::keyClick(w->focusWidget(), Qt::Key_Return);
                QCOMPARE(w->focusWidget()->objectName(), QString(next));
            }
            // Had the fourth Enter also pressed cmdOK, the dialog would be gone by now.
            QVERIFY(w->isVisible());
            Click(w, "cmdAbbrechen");
        });
        ConfigureProgram(SystemDbFile());
        // Cancelling leaves 2 here; mismatchedConfirmations expects 1 after an accepted dialog.
        QCOMPARE(App().DialogResult, std::int16_t(2));
    }

    // Only the internet option is changed, so this shows what happens to untouched passwords. The
    // start password is stored hashed and must come back as the same text; the configuration
    // password is stored plain and must come back hashed.
    void whatOkWrites() {
        TestEnv env;
        const std::string hashed = qv::HashPassword("Start1");
        WriteSystemDb(SystemDbFile(), DefaultItems(hashed, "PlainOld"));
        // A configuration password is stored, so the prompt comes first and its step has to be
        // queued before the dialog's. It also shows that a password still stored as plain text is
        // accepted.
        QueueConfigPassword("PlainOld");
        OnNextModal([](QWidget* w) {
            // Filled with the stored values, shown only as "*".
            QVERIFY(!Ctl<QLineEdit>(w, "txtStartPasswort")->text().isEmpty());
            Click(w, "optInternetJa");
            Click(w, "cmdOK");
        });
        ConfigureProgram(SystemDbFile());
        auto items = ReadSystemItems(SystemDbFile());
        // The file keeps the choice as the text "Yes" or "No", while the running program holds it
        // as a bool; OK has to update both.
        QCOMPARE(items["InternetCon"].ToText(), std::string("Yes"));
        QVERIFY(App().InternetOn);
        QCOMPARE(items["StartPassword"].ToText(), hashed);  // unchanged, written back as it was
        const std::string config = items["ConfigPassword"].ToText();
        QVERIFY(qv::IsHashedPassword(config));  // an earlier plain value gets hashed
        QVERIFY(qv::PasswordMatches("PlainOld", config));
        // The dialog has no field for this item, so saving must leave it alone.
        QCOMPARE(items["InstalledAt"].ToText(), std::string("01.01.24"));
    }

    // Supplies the rows for the test of the same name, which runs once for each. In each row the
    // field must end up holding just the typed text. With End and then "x", for example, the
    // result is "x" and not the filled-in text with an x behind it.
    void editInPlaceNeverStoresAHashOfAHash_data() {
        QTest::addColumn<QList<int>>("keys");   // pressed in each start password field
        QTest::addColumn<QString>("typed");     // then typed there
        QTest::addColumn<QString>("password");  // what the start password is afterwards
        const int backspace = Qt::Key_Backspace, end = Qt::Key_End, home = Qt::Key_Home;
        QTest::newRow("last character deleted, new typed") << QList<int>{end, backspace} << "b"
                                                           << "b";
        QTest::newRow("typed at the end") << QList<int>{end} << "x"
                                          << "x";
        QTest::newRow("typed at the start") << QList<int>{home} << "neu"
                                            << "neu";
        // A single Backspace has to empty the whole field, not shorten it by one character;
        // otherwise the remaining text would be saved as a new password.
        QTest::newRow("deleted: no password") << QList<int>{backspace} << ""
                                              << "";
    }

    // The fields never hold the stored hash: a one-letter password does not show as 45 "*",
    // and editing the field in place stores what was typed, never a hash of the hash.
    void editInPlaceNeverStoresAHashOfAHash() {
        QFETCH(QList<int>, keys);
        QFETCH(QString, typed);
        QFETCH(QString, password);
        TestEnv env;
        const std::string hashed = qv::HashPassword("a");
        WriteSystemDb(SystemDbFile(), DefaultItems(hashed, ""));
        OnNextModal([&](QWidget* w) {
            // Both fields get the same treatment, because the filled-in text has to give way in
            // the confirmation too; if the two differed, OK would be refused.
            for (const char* name : {"txtStartPasswort", "txtStartBestaetigung"}) {
                auto* field = Ctl<QLineEdit>(w, name);
                QVERIFY(!field->text().isEmpty());  // a password is set
                // The field shows that a password exists but not how long it is: the stored one
                // has a single letter, and the text shown is neither that long a hash nor part of
                // a longer text containing it.
                QVERIFY(field->text().size() < 20);
                QVERIFY(!field->text().contains(QString::fromStdString(hashed)));
                field->setFocus();
                // Keys are sent to the focused widget, as from a keyboard, and not to field
                // directly. That is why setFocus comes first.
                for (int key : keys) QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
                QTest::keyClicks(QApplication::focusWidget(), typed);
                QCOMPARE(field->text(), typed);
            }
            Click(w, "cmdOK");
        });
        ConfigureProgram(SystemDbFile());
        const std::string stored = ReadSystemItems(SystemDbFile())["StartPassword"].ToText();
        // No password is stored as an empty string and not as a hash of one, so this case is
        // compared directly instead of through PasswordMatches.
        if (password.isEmpty()) {
            QCOMPARE(stored, std::string());
        } else {
            QVERIFY(qv::PasswordMatches(S(password), stored));
        }
    }

    void newAndRemovedPasswords() {
        TestEnv env;
        WriteSystemDb(SystemDbFile(), DefaultItems(qv::HashPassword("Start1"), "", "Yes"));
        OnNextModal([](QWidget* w) {
            QVERIFY(Ctl<QRadioButton>(w, "optInternetJa")->isChecked());
            // Removing a password means emptying both the field and its confirmation; emptying one
            // alone would count as a mismatch.
            SetText(w, "txtStartPasswort", "");
            SetText(w, "txtStartBestaetigung", "");
            SetText(w, "txtKonfigPasswort", "Neu2");
            SetText(w, "txtKonfigBestaetigung", "Neu2");
            Click(w, "optInternetNein");
            Click(w, "cmdOK");
        });
        ConfigureProgram(SystemDbFile());
        auto items = ReadSystemItems(SystemDbFile());
        QCOMPARE(items["InternetCon"].ToText(), std::string("No"));
        QVERIFY(!App().InternetOn);
        QCOMPARE(items["StartPassword"].ToText(), std::string());
        QVERIFY(qv::PasswordMatches("Neu2", items["ConfigPassword"].ToText()));
        QVERIFY(qv::IsHashedPassword(items["ConfigPassword"].ToText()));
        // The next start asks no password.
        ReadSystemDb(SystemDbFile(), true);
        // StartPassword is empty now, so no step for a password prompt was queued above, and the
        // start must not end in an exit.
        QVERIFY(ExitCodes().empty());
    }

    void cancelWritesNothing() {
        TestEnv env;
        WriteSystemDb(SystemDbFile(), DefaultItems("", "", "Yes"));
        // Set to the opposite of the file's "Yes", so that the check after the dialog can pass
        // only if ConfigureProgram loaded the value from the file.
        App().InternetOn = false;
        OnNextModal([](QWidget* w) {
            Click(w, "optInternetNein");
            SetText(w, "txtStartPasswort", "x");
            SetText(w, "txtStartBestaetigung", "x");
            Click(w, "cmdAbbrechen");
        });
        ConfigureProgram(SystemDbFile());
        QVERIFY(App().InternetOn);  // as read from the file
        auto items = ReadSystemItems(SystemDbFile());
        QCOMPARE(items["InternetCon"].ToText(), std::string("Yes"));
        QCOMPARE(items["StartPassword"].ToText(), std::string());
    }

    // One dialog goes through three OK clicks. Both pairs differ at first, a/b and c/d, so each
    // click gets one check further: the start pair is refused, then the configuration pair, and
    // the third click is accepted.
    void mismatchedConfirmations() {
        TestEnv env;
        WriteSystemDb(SystemDbFile(), DefaultItems());
        OnNextModal([](QWidget* w) {
            SetText(w, "txtStartPasswort", "a");
            SetText(w, "txtStartBestaetigung", "b");
            SetText(w, "txtKonfigPasswort", "c");
            SetText(w, "txtKonfigBestaetigung", "d");
            Click(w, "cmdOK");
            // Only the first check ran; the start fields are emptied, the dialog stays.
            QCOMPARE(int(Scripted().messages.size()), 1);
            CheckMismatchBox(Scripted().messages[0], "Starten");
            QVERIFY(Ctl<QLineEdit>(w, "txtStartPasswort")->text().isEmpty());
            QVERIFY(Ctl<QLineEdit>(w, "txtStartBestaetigung")->text().isEmpty());
            QCOMPARE(w->focusWidget()->objectName(), QString("txtStartPasswort"));
            // The second pair keeps its text when the first is refused, so the user does not have
            // to type it again. It also lets the next click reach the second check, since the
            // emptied start fields now match.
            QCOMPARE(Ctl<QLineEdit>(w, "txtKonfigPasswort")->text(), QString("c"));
            QVERIFY(w->isVisible());
            Click(w, "cmdOK");
            QCOMPARE(int(Scripted().messages.size()), 2);
            CheckMismatchBox(Scripted().messages[1], "Konfigurieren");
            QVERIFY(Ctl<QLineEdit>(w, "txtKonfigPasswort")->text().isEmpty());
            QVERIFY(Ctl<QLineEdit>(w, "txtKonfigBestaetigung")->text().isEmpty());
            QCOMPARE(w->focusWidget()->objectName(), QString("txtKonfigPasswort"));
            Click(w, "cmdOK");  // all four empty now: accepted
        });
        ConfigureProgram(SystemDbFile());
        QCOMPARE(App().DialogResult, std::int16_t(1));
        QCOMPARE(ReadSystemItems(SystemDbFile())["StartPassword"].ToText(), std::string());
    }

    // One answer is listed for each wrong password, because each of them brings up one message
    // box. The test relies on this when it compares the number of boxes with the number of
    // answers.
    void configurationPassword_data() {
        QTest::addColumn<QStringList>("attempts");
        QTest::addColumn<QList<int>>("answers");  // 1 Retry, 2 Cancel
        QTest::addColumn<bool>("shown");
        QTest::newRow("right") << QStringList{"Konf"} << QList<int>{} << true;
        QTest::newRow("wrong, right") << QStringList{"x", "Konf"} << QList<int>{1} << true;
        // The third box is answered with Retry as well, yet no fourth prompt follows: after three
        // wrong passwords the dialog stays closed whatever the answer.
        QTest::newRow("three wrong") << QStringList{"x", "y", "z"} << QList<int>{1, 1, 1} << false;
        // Cancelling the prompt itself is not an error, so no box appears and the answer list is
        // empty.
        QTest::newRow("Abbrechen") << QStringList{"<Abbrechen>"} << QList<int>{} << false;
        QTest::newRow("Cancel in the box") << QStringList{"x"} << QList<int>{2} << false;
    }

    void configurationPassword() {
        QFETCH(QStringList, attempts);
        QFETCH(QList<int>, answers);
        QFETCH(bool, shown);
        TestEnv env;
        WriteSystemDb(SystemDbFile(), DefaultItems("", qv::HashPassword("Konf")));
        // All prompts are queued before the step for the configuration dialog, matching the order
        // in which they open.
        for (const QString& a : attempts) QueueConfigPassword(a);
        for (int a : answers) Scripted().QueueAnswer(a == 1 ? MsgAnswer::Retry : MsgAnswer::Cancel);
        // Set only inside the queued step, so it stays false if that step never runs. It also
        // checks the object name, so another dialog taking the step would not pass.
        bool konfig = false;
        if (shown)
            OnNextModal([&](QWidget* w) {
                konfig = w->objectName() == "frmKonfig";
                Click(w, "cmdAbbrechen");
            });
        ConfigureProgram(SystemDbFile());
        // Steps left over would mean that fewer prompts opened than there are attempts, or that
        // the dialog did not appear.
        QCOMPARE(PendingModalSteps(), 0);
        QCOMPARE(konfig, shown);
        QCOMPARE(Scripted().messages.size(), std::size_t(answers.size()));
        for (const MessageRequest& m : Scripted().messages) {
            QCOMPARE(m.text, QString("Ihr Konfigurations-Paßwort ist falsch!"));
            QCOMPARE(m.title, QString("Eingabefehler"));
            QCOMPARE(m.buttons, MsgButtons::RetryCancel);
            QCOMPARE(m.icon, MsgIcon::Information);
        }
    }

    // The defaults are written before the dialog opens, so cancelling does not take them back. The
    // default configuration password brings up no prompt, which is why the single step meets the
    // dialog directly.
    void emptyTableGetsDefaultsEvenWhenCancelled() {
        TestEnv env;
        WriteSystemDb(SystemDbFile(), {});
        OnNextModal([](QWidget* w) { Click(w, "cmdAbbrechen"); });
        ConfigureProgram(SystemDbFile());
        auto items = ReadSystemItems(SystemDbFile());
        // Counted before the lookups below, because [] on the map would add an absent item and
        // raise the size.
        QCOMPARE(items.size(), std::size_t(4));
        QCOMPARE(items["InternetCon"].ToText(), std::string("No"));
        // Only its presence is checked, with count, since [] would create the entry it is looking
        // for.
        QVERIFY(items.count("InstalledAt"));
    }

    // Two of the four items are there. Unlike an empty table, such a file is not filled up with
    // defaults: it ends in one message and no dialog.
    void halfWrittenFileIsASystemError() {
        TestEnv env;
        WriteSystemDb(SystemDbFile(), {{"InternetCon", "Yes"}, {"StartPassword", ""}});
        ConfigureProgram(SystemDbFile());
        QCOMPARE(PendingModalSteps(), 0);  // no dialog
        QCOMPARE(Scripted().messages.size(), std::size_t(1));
        const MessageRequest& m = Scripted().messages[0];
        QCOMPARE(m.text, "Quorvane konnte seine System-Datenbank: " + SystemDbFile() +
                             " nicht erstellen. Mögliche Ursachen: Ihre Festplatte ist voll oder "
                             "Sie haben keine Berechtigung (in Netzwerk-Umgebung) zu speichern!");
        QCOMPARE(m.title, QString("System-Fehler"));
        QCOMPARE(m.buttons, MsgButtons::Ok);
        QCOMPARE(m.icon, MsgIcon::Critical);
    }

    void engineErrorIsAConfigurationError() {
        TestEnv env;
        // Retry makes the program try again; the file is still not there, so a second box follows,
        // and Cancel ends the loop. Two answers therefore mean exactly two messages.
        Scripted().QueueAnswer(MsgAnswer::Retry);
        Scripted().QueueAnswer(MsgAnswer::Cancel);
        ConfigureProgram(env.Path("SYSTEM.ADM"));  // no such file
        QCOMPARE(Scripted().messages.size(), std::size_t(2));
        for (const MessageRequest& m : Scripted().messages) {
            // The title ends in an error number. Any digits are accepted here, while
            // aFileWithForeignObjectsIsRefused expects a particular one.
            QVERIFY2(QRegularExpression("^Konfigurationsfehler: \\d+$").match(m.title).hasMatch(),
                     qPrintable(m.title));
            QVERIFY(!m.text.isEmpty());
            QCOMPARE(m.buttons, MsgButtons::RetryCancel);
            QCOMPARE(m.icon, MsgIcon::Critical);
        }
    }

    // A settings file that was replaced since the start by one holding more than the program's
    // own table is refused before anything is read or written.
    void aFileWithForeignObjectsIsRefused() {
        TestEnv env;
        WriteSystemDb(SystemDbFile(), DefaultItems());
        // Adds a table beside the program's own through the normal engine and password, so the
        // file still opens and only its contents are foreign.
        qv::Database::OpenDatabase(S(SystemDbFile()), Settings().SystemDbPassword)
            ->ExecuteSql("CREATE TABLE Fremd (x)");
        const auto bytes = [] {
            QFile file(SystemDbFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray before = bytes();
        // A file that cannot be opened yields an empty array, and two failed reads would compare
        // equal at the end. This check makes that comparison mean something.
        QVERIFY(!before.isEmpty());
        // The box offers a retry, which would meet the same file again, so Cancel is what lets
        // ConfigureProgram return after one message.
        Scripted().QueueAnswer(MsgAnswer::Cancel);
        ConfigureProgram(SystemDbFile());
        QCOMPARE(PendingModalSteps(), 0);  // no dialog
        QCOMPARE(Scripted().messages.size(), std::size_t(1));
        const MessageRequest& m = Scripted().messages[0];
        QCOMPARE(m.title, QString("Konfigurationsfehler: 11"));
        QVERIFY2(m.text.startsWith("Die Datei ist beschädigt oder enthält unbekannte Objekte: "),
                 qPrintable(m.text));
        QVERIFY2(m.text.contains("Fremd"), qPrintable(m.text));
        // Comparing the raw bytes also catches writes that would leave the items themselves the
        // same.
        QCOMPARE(bytes(), before);
    }

    // Goes through the menu instead of calling ConfigureProgram, and so covers which file the
    // command picks: the change must arrive in SystemDbFile().
    void menuCommandConfiguresTheProgramDirectorysFile() {
        TestEnv env;
        WriteSystemDb(SystemDbFile(), DefaultItems());
        OnNextModal([](QWidget* w) {
            Click(w, "optInternetJa");
            Click(w, "cmdOK");
        });
        // Brings the menu's enabled state up to date first, because trigger() does nothing on a
        // disabled action.
        UpdateCommandState();
        Ctl<QAction>(MainForm(), "mnuAdressbuchKonfig")->trigger();
        QCOMPARE(ReadSystemItems(SystemDbFile())["InternetCon"].ToText(), std::string("Yes"));
        // Link buttons appear from now on.
        Ctl<QLineEdit>(MainForm(), "txtEMail")->setText("a@b.de");
        // isHidden asks about the button's own state, whereas isVisible would also be false
        // whenever the main window is not shown.
        QVERIFY(!Ctl<QPushButton>(MainForm(), "cmdSenden")->isHidden());
    }
};

// Creates the QApplication the widgets need and runs the private slots in order of declaration;
// those ending in _data only supply rows.
QTEST_MAIN(ConfigureTest)
#include "configure_test.moc"
