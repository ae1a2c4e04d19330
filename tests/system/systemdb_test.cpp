// SYSTEM.ADM at start: the first start, the start password, the items read, refused files.
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>

#include "SystemFixture.h"
#include "app/App.h"
#include "exchange/TextFormats.h"
#include "shell/ProcessExit.h"
#include "shell/Shell.h"
#include "shell/Twips.h"
#include "shell/frmWarten.h"
#include "storage/Passwords.h"
#include "support/TestSupport.h"
#include "system/System.h"

namespace {

// Runs the start of the program against real SYSTEM.ADM files and checks what the user sees, what
// is stored and how the start ends. The calls under test block in dialogs, so a test queues its
// dialog steps and box answers first, then calls Main, InitSystemDb, ReadSystemDb or
// CreateSystemDb, and afterwards looks at the recorded messages and exit codes. A refused start
// shows as exit code 1, an admitted one as an empty list. Checks for no pending modal steps prove
// that the expected dialogs really appeared.
const QString kWrongStart = "Ihr Start-Paßwort ist falsch!";

// A failed QCOMPARE returns from this helper only, so the calling test goes on to its next check,
// although it is already marked as failed.
void CheckWrongStartBox(const MessageRequest& m) {
    QCOMPARE(m.text, kWrongStart);
    QCOMPARE(m.title, QString("Eingabefehler"));
    QCOMPARE(m.buttons, MsgButtons::RetryCancel);
    QCOMPARE(m.icon, MsgIcon::Information);
}

// One start-password attempt: "<Abbrechen>" presses the cancel button, else the text is typed.
void QueuePasswordAttempt(const QString& typed) {
    // The step runs later, when the dialog opens, so the text is captured by value; a reference
    // would outlive the caller's string.
    OnNextModal([typed](QWidget* w) {
        QCOMPARE(w->objectName(), QString("frmPWD"));
        QCOMPARE(w->windowTitle(), QString("Starten mit Quorvane"));
        // Holds for repeated attempts too: a wrong password is not carried over into the next
        // prompt.
        QVERIFY(Ctl<QLineEdit>(w, "txtUPassword")->text().isEmpty());
        if (typed == "<Abbrechen>") {
            Click(w, "cmdAbbrechen");
        } else {
            SetText(w, "txtUPassword", typed);
            Click(w, "cmdOK");
        }
    });
}

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data has added.
// The tests share application state, so each one begins with its own TestEnv.
class SystemDbTest : public QObject {
    Q_OBJECT
private slots:
    // Two starts on one path: the first finds no file, asks for the settings and creates it; the
    // second finds the file and asks for the password chosen before.
    void firstStartThenLaterStart() {
        TestEnv env;
        const QString path = SystemDbFile();
        QVERIFY(!QFile::exists(path));
        bool configShown = false;
        // Captures by reference are fine here because the step runs inside Main, while the locals
        // of this test are still alive.
        OnNextModal([&](QWidget* w) {
            QCOMPARE(w->objectName(), QString("frmKonfig"));
            QVERIFY(!WaitWindow());  // hidden before the dialog
            QVERIFY(Ctl<QRadioButton>(w, "optInternetNein")->isChecked());
            QVERIFY(!Ctl<QRadioButton>(w, "optInternetJa")->isChecked());
            for (const char* f : {"txtStartPasswort", "txtStartBestaetigung", "txtKonfigPasswort",
                                  "txtKonfigBestaetigung"})
                QVERIFY(Ctl<QLineEdit>(w, f)->text().isEmpty());
            // Only the start password is filled in. The two fields for the configuration password
            // stay empty, which is why ConfigPassword is read back as empty text below.
            SetText(w, "txtStartPasswort", "Geheim1");
            SetText(w, "txtStartBestaetigung", "Geheim1");
            configShown = true;
            Click(w, "cmdOK");
        });
        // No start password prompt on this start: the next dialog is the start window.
        OnNextModal([](QWidget* w) {
            QCOMPARE(w->objectName(), QString("frmStart"));
            Click(w, "cmdOK");
        });
        // Main returns with the main window still open, so the window's state can be checked
        // directly afterwards.
        Main();
        QVERIFY(configShown);
        // Zero shows that both queued dialogs came up, and since each step checks its object name,
        // that frmKonfig came before frmStart.
        QCOMPARE(PendingModalSteps(), 0);
        QVERIFY(ExitCodes().empty());
        QVERIFY(Scripted().messages.empty());
        QMainWindow* window = MainForm();
        QVERIFY(window->isVisible());
        QCOMPARE(window->windowTitle(), QString("Quorvane: (keine Adreßbuch-Datei offen)"));
        QVERIFY(!WaitWindow());
        // The loop variable is passed as the failure message, as the line number alone would not
        // tell which action was in the wrong state.
        for (const char* on : {"T1", "T2", "T12", "mnuAdressbuchKonfig", "mnuAdressbuchDrucker"})
            QVERIFY2(Ctl<QAction>(window, on)->isEnabled(), on);
        for (const char* off : {"T3", "T6", "T7", "T8", "mnuAdressbuchSchlieeeen", "mnuBearbeiten"})
            QVERIFY2(!Ctl<QAction>(window, off)->isEnabled(), off);

        // The file: encrypted with the setting's password, the four items, the start password
        // stored in hashed form.
        QVERIFY_THROWS_EXCEPTION(qv::EngineError, qv::Database::OpenDatabase(S(path), ""));
        auto items = ReadSystemItems(path);
        QCOMPARE(items.size(), std::size_t(4));
        // "No" follows from optInternetNein, which was checked by default and left alone in the
        // dialog.
        QCOMPARE(items["InternetCon"].ToText(), std::string("No"));
        const std::string stored = items["StartPassword"].ToText();
        QVERIFY(qv::IsHashedPassword(stored));
        QVERIFY(stored.size() <= 50);
        QVERIFY(qv::PasswordMatches("Geheim1", stored));
        QCOMPARE(items["ConfigPassword"].ToText(), std::string());
        // The date is stored as text in the short format of the system locale, so the expected
        // text is built through that locale and not from a fixed pattern.
        QCOMPARE(Q(items["InstalledAt"].ToText()),
                 QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));

        // The next start asks it.
        ResetAppState();
        // Both starts run in one process, hence the reset before this. The file stays on disk, and
        // its stored password is what makes the prompt appear now.
        QueuePasswordAttempt("Geheim1");
        InitSystemDb();
        QCOMPARE(PendingModalSteps(), 0);
        QVERIFY(ExitCodes().empty());
    }

    // Each entry in answers replies to the box that follows a wrong attempt. Pressing Abbrechen in
    // the prompt brings no box and needs no answer.
    void startPassword_data() {
        QTest::addColumn<QString>("stored");  // "plain:" prefix: stored as typed, else hashed
        QTest::addColumn<QStringList>("attempts");
        QTest::addColumn<QList<int>>("answers");  // 1 Retry, 2 Cancel
        QTest::addColumn<int>("boxes");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("right") << "Geheim1" << QStringList{"Geheim1"} << QList<int>{} << 0 << true;
        QTest::newRow("wrong, then right")
            << "Geheim1" << QStringList{"geheim1", "Geheim1"} << QList<int>{1} << 1 << true;
        // Three Retry answers for three wrong attempts: the last Retry brings no fourth prompt,
        // the start is refused all the same.
        QTest::newRow("wrong three times")
            << "Geheim1" << QStringList{"a", "b", "c"} << QList<int>{1, 1, 1} << 3 << false;
        QTest::newRow("Abbrechen")
            << "Geheim1" << QStringList{"<Abbrechen>"} << QList<int>{} << 0 << false;
        QTest::newRow("Cancel in the box")
            << "Geheim1" << QStringList{"x"} << QList<int>{2} << 1 << false;
        QTest::newRow("earlier plain value")
            << "plain:Alt123" << QStringList{"Alt123"} << QList<int>{} << 0 << true;
        QTest::newRow("earlier plain value, case counts")
            << "plain:Alt123" << QStringList{"alt123", "Alt123"} << QList<int>{1} << 1 << true;
    }

    void startPassword() {
        QFETCH(QString, stored);
        QFETCH(QStringList, attempts);
        QFETCH(QList<int>, answers);
        QFETCH(int, boxes);
        QFETCH(bool, admitted);
        TestEnv env;
        // mid(6) drops the six characters of "plain:", so "plain:Alt123" is stored as "Alt123".
        // Other values are hashed before they are written.
        const std::string value =
            stored.startsWith("plain:") ? S(stored.mid(6)) : qv::HashPassword(S(stored));
        WriteSystemDb(SystemDbFile(), DefaultItems(value, "", "Yes"));
        // Dialog steps and box answers wait in separate queues, so they can be filled one after
        // the other. For "wrong, then right" they are used up as prompt, box with Retry, prompt.
        for (const QString& typed : attempts) QueuePasswordAttempt(typed);
        for (int a : answers) Scripted().QueueAnswer(a == 1 ? MsgAnswer::Retry : MsgAnswer::Cancel);
        InitSystemDb();
        QCOMPARE(PendingModalSteps(), 0);
        QCOMPARE(int(Scripted().messages.size()), boxes);
        for (const MessageRequest& m : Scripted().messages) CheckWrongStartBox(m);
        QCOMPARE(ExitCodes().empty(), admitted);
        // ProcessEnded and the exit code list must agree: a refused start has both, an admitted
        // one neither.
        QCOMPARE(ProcessEnded(), !admitted);
        QVERIFY(App().InternetOn);  // read before the password is asked
        // An admitted start stores an older form anew in the current one; a refused one
        // changes nothing.
        const std::string now = ReadSystemItems(SystemDbFile())["StartPassword"].ToText();
        if (admitted) {
            QVERIFY(!qv::NeedsRehash(now));
            // In the admitted rows the last attempt is the right password. After "alt123",
            // "Alt123" the new hash must match "Alt123".
            QVERIFY(qv::PasswordMatches(S(attempts.last()), now));
            if (stored.startsWith("plain:")) QVERIFY(now != value);
        } else {
            QCOMPARE(now, value);
        }
    }

    // Uses Main, not InitSystemDb, to show that the refusal also stops the steps that would follow
    // it.
    void startRefusedEndsMainBeforeAnyWindow() {
        TestEnv env;
        WriteSystemDb(SystemDbFile(), DefaultItems(qv::HashPassword("x")));
        QueuePasswordAttempt("<Abbrechen>");
        Main();
        QCOMPARE(ExitCodes(), std::vector<int>{1});
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!WaitWindow());
        // Hidden top-level widgets may exist and are listed here as well, so the check is for
        // visibility and not for an empty list.
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }

    // Only the exact text "Yes" switches the setting on; other letter case or another word counts
    // as off.
    void itemsAsRead_data() {
        QTest::addColumn<QString>("internet");
        QTest::addColumn<bool>("on");
        QTest::newRow("Yes") << "Yes" << true;
        QTest::newRow("yes") << "yes" << false;
        QTest::newRow("YES") << "YES" << false;
        QTest::newRow("Ja") << "Ja" << false;
        QTest::newRow("empty") << "" << false;
    }

    void itemsAsRead() {
        QFETCH(QString, internet);
        QFETCH(bool, on);
        TestEnv env;
        // Starts from the opposite value, so the test passes only if reading really sets it. For
        // "yes" it begins as true and must become false.
        App().InternetOn = !on;
        WriteSystemDb(SystemDbFile(), DefaultItems("", "", S(internet)));
        // The second argument asks for the password check. The stored start password is empty
        // here, so no prompt comes and no dialog step is queued.
        ReadSystemDb(SystemDbFile(), true);
        QCOMPARE(App().InternetOn, on);
        QVERIFY(ExitCodes().empty());
    }

    void missingItemsReadAsDefaults() {
        TestEnv env;
        // Set to true beforehand, because a missing item has to overwrite the old value with the
        // default and not leave it standing.
        App().InternetOn = true;
        WriteSystemDb(SystemDbFile(), {});
        ReadSystemDb(SystemDbFile(), true);
        QVERIFY(!App().InternetOn);
        QVERIFY(ExitCodes().empty());
        // Item names are found whatever their letter case; a null value is the default.
        TestEnv env2;
        // "internetcon" must still be found as InternetCon, and the null StartPassword must count
        // as no password, so that no prompt opens.
        WriteSystemDb(SystemDbFile(), {{"internetcon", "Yes"}, {"StartPassword", nullptr}});
        ReadSystemDb(SystemDbFile(), true);
        QVERIFY(App().InternetOn);
        QVERIFY(ExitCodes().empty());
        QCOMPARE(PendingModalSteps(), 0);
    }

    void startPasswordNotAskedWhenNotWanted() {
        TestEnv env;
        WriteSystemDb(SystemDbFile(), DefaultItems(qv::HashPassword("x")));
        // With false a stored start password is left unasked; the file is the same kind that leads
        // to a prompt when true is passed.
        ReadSystemDb(SystemDbFile(), false);
        QVERIFY(ExitCodes().empty());
    }

    // These are passwords of the database file itself, not the start password: the file cannot be
    // opened with the one the program uses.
    void refusedFilesEndTheStart_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("no password") << "";
        QTest::newRow("another password") << "anderes";
    }

    void refusedFilesEndTheStart() {
        QFETCH(QString, password);
        TestEnv env;
        WriteSystemDb(SystemDbFile(), DefaultItems(), S(password));
        Main();
        QCOMPARE(ExitCodes(), std::vector<int>{1});
        // Exactly one box: the start ends after the report and offers no further try.
        QCOMPARE(int(Scripted().messages.size()), 1);
        QVERIFY(Scripted().messages[0].title.startsWith("Format-Fehler"));
        QCOMPARE(Scripted().messages[0].icon, MsgIcon::Critical);
    }

    void createFailureIsReportedAndCancelled() {
        TestEnv env;
        // The folder "fehlt" is not created, so the file cannot be made. Retry fails again with a
        // second box, and Cancel then leaves, which gives two messages for two answers.
        const QString path = env.Path("fehlt/SYSTEM.ADM");
        Scripted().QueueAnswer(MsgAnswer::Retry);
        Scripted().QueueAnswer(MsgAnswer::Cancel);
        CreateSystemDb(path);
        QCOMPARE(int(Scripted().messages.size()), 2);
        for (const MessageRequest& m : Scripted().messages) {
            // The error number is left open and only the form is checked: one blank after the
            // colon, then digits up to the end.
            QVERIFY2(QRegularExpression("^Sys I/O Fehler: \\d+$").match(m.title).hasMatch(),
                     qPrintable(m.title));
            QVERIFY(!m.text.isEmpty());
            QCOMPARE(m.buttons, MsgButtons::RetryCancel);
            QCOMPARE(m.icon, MsgIcon::Critical);
        }
        // Cancel leaves with the wait window still shown.
        QVERIFY(WaitWindow());
        QCOMPARE(WaitWindow()->windowTitle(), QString("System-Datenbank wird erstellt ...."));
    }

    // A SYSTEM.ADM that cannot be looked at: the box shows the failure's own description;
    // Retry looks again, Cancel ends the start.
    void fileSystemFailureShowsItsDescription() {
        TestEnv env;
        const QString loop = SystemDbFile();
        // The link points to itself, so following it gives ELOOP. The file thus neither opens nor
        // counts as simply absent, which would lead to a first start.
        QVERIFY(QFile::link(loop, loop));  // resolving it fails even for root
        Scripted().QueueAnswer(MsgAnswer::Retry);
        Scripted().QueueAnswer(MsgAnswer::Cancel);
        InitSystemDb();
        QCOMPARE(int(Scripted().messages.size()), 2);
        for (const MessageRequest& m : Scripted().messages) {
            QCOMPARE(m.text, QString::fromStdString(qv::FileErrorText(ELOOP)));
            // On Linux, where ELOOP is 40, the title reads "I/O Fehler: 40".
            QCOMPARE(m.title, "I/O Fehler:" + QString(" %1").arg(ELOOP));
            QCOMPARE(m.buttons, MsgButtons::RetryCancel);
            QCOMPARE(m.icon, MsgIcon::Critical);
        }
        QCOMPARE(ExitCodes(), std::vector<int>{1});
        QVERIFY(QFileInfo(loop).isSymLink());  // left as it was
    }

    void passwordDialogLayoutAndKeys() {
        TestEnv env;
        WriteSystemDb(SystemDbFile(), DefaultItems(qv::HashPassword("abc")));
        OnNextModal([](QWidget* w) {
            // Sizes and positions are given in twips and converted by the shell's own helpers, so
            // the comparison is made in pixels.
            QCOMPARE(w->size(), QSize(Tw(3504), Tw(972)));
            QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
            auto* field = Ctl<QLineEdit>(w, "txtUPassword");
            QCOMPARE(field->geometry(), TwRect(1800, 120, 1575, 288));
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QCOMPARE(Ctl<QLabel>(w, "Passwort")->text(), QString("Paßwort eingeben"));
            QCOMPARE(Ctl<QPushButton>(w, "cmdAbbrechen")->geometry(), TwRect(120, 600, 1300, 252));
            QCOMPARE(Ctl<QPushButton>(w, "cmdOK")->text(), QString("O K"));
            field->setText("abc");
            QTest::keyClick(field, Qt::Key_Return);  // Enter acts as O K
        });
        ReadSystemDb(SystemDbFile(), true);
        QVERIFY(ExitCodes().empty());
        // The dialog leaves 1 for O K and 2 for Abbrechen. The admitted read has to come first,
        // because the refused one records an exit code that stays in the list.
        QCOMPARE(App().DialogResult, std::int16_t(1));
        OnNextModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });  // as Abbrechen
        ReadSystemDb(SystemDbFile(), true);
        QCOMPARE(App().DialogResult, std::int16_t(2));
        QCOMPARE(ExitCodes(), std::vector<int>{1});
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file; without
// it the meta-object code would be missing at link time.
QTEST_MAIN(SystemDbTest)
#include "systemdb_test.moc"
