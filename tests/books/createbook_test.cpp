// Creating a book: the command, the file it writes and the administrator's password.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

#include "books/Books.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"
#include "storage/Passwords.h"
#include "support/TestSupport.h"

namespace {

const QString kNoPassword = QStringLiteral(
    "Sie haben kein Paßwort eingegeben, als Folge kann jeder Benutzer Ihre Daten manipulieren "
    "(Ändern, Paßwort definieren oder Daten löschen)\n"
    "Wollen Sie wirklich das Admin-Paßwort weglassen");

// One round of the administrator's password dialog.
void PasswordStep(const QString& password, const QString& verify) {
    // Only queues the step; it runs when the dialog opens, so PasswordStep has to be called before
    // the command under test. The strings are captured by value because the step outlives this
    // call.
    OnNextModal([password, verify](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("frmNewUser"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Ihr Anmeldename ist: admin"));
        auto* name = Ctl<QLineEdit>(dialog, "txtUName");
        QCOMPARE(name->text(), QStringLiteral("admin"));
        // The administrator's name is fixed and the cancel button is disabled, so the step can go
        // on only through OK.
        QVERIFY(!name->isEnabled());
        QVERIFY(!Ctl<QPushButton>(dialog, "cmdAbbrechen")->isEnabled());
        // Each round starts with both password fields empty.
        QCOMPARE(Ctl<QLineEdit>(dialog, "txtUPassword")->text(), QString());
        QCOMPARE(Ctl<QLineEdit>(dialog, "txtUVerify")->text(), QString());
        SetText(dialog, "txtUPassword", password);
        SetText(dialog, "txtUVerify", verify);
        Click(dialog, "cmdOK");
    });
}

// Runs the sqlcipher command-line tool on a file; its standard output, or nullopt on failure.
std::optional<QString> Cli(const QString& path, const QString& script) {
    const QString cli = QStandardPaths::findExecutable("sqlcipher");
    // A tool that is not installed looks the same to the caller as a failed script, so a test that
    // expects failure must check for the tool first.
    if (cli.isEmpty()) return std::nullopt;
    QProcess process;
    // The separator joins the columns of a row, so a user row comes back in the form
    // admin|password|0, without a header line.
    process.start(cli, {"-batch", "-noheader", "-separator", "|", path});
    if (!process.waitForStarted()) return std::nullopt;
    process.write(script.toUtf8());
    // The end of input is what lets the tool finish; with the channel open it would wait for more
    // statements until the 60000 ms run out.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) return std::nullopt;
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // An error text counts as failure even when the exit code is 0.
    if (process.exitCode() != 0 || err.contains("Error")) return std::nullopt;
    // Trimming drops the last line break, so expected texts end with their last row.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Goes in front of the queries: SQLCipher needs the key and the page size before the first read of
// the file.
QString KeyScript(const std::string& password) {
    return QStringLiteral("PRAGMA key = '%1';\nPRAGMA cipher_page_size = 4096;\n").arg(Q(password));
}

}  // namespace

// Each test sets up its own TestEnv, queues the answers for dialogs and message boxes, runs the
// command and then checks the recorded requests, the application state or the file. Answers have
// to be queued first because the command runs through its dialogs before it returns.
class CreateBookTest : public QObject {
    Q_OBJECT
private slots:
    void createsAndReopensABook();
    void emptyPasswordAfterMismatchAndSecondThoughts();
    void replacesAnExistingFileAndAddsTheExtension();
    void lowerCaseExtension();
    void otherExtensionIsCreatedButNotOpened();
    void openBookIsKeptOnNo();
    void cancelledFileDialogDoesNothing();
    void unwritablePlaceGetsIoError();
};

// Follows one book through its whole life: created by the command, checked in memory, read from
// disk by the sqlcipher tool and by the program's own engine, then closed and opened again with a
// sign-in.
void CreateBookTest::createsAndReopensABook() {
    TestEnv env;
    const QString path = env.Path("Neu.MDB");
    Scripted().QueueFile(path);
    PasswordStep("Geheim1", "Geheim1");
    ChooseAndCreateBook();
    // The checks inside a queued step run only if its dialog appears, so a step left over would
    // mean they were skipped.
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());

    QCOMPARE(int(Scripted().fileDialogs.size()), 1);
    const FileDialogRequest& r = Scripted().fileDialogs[0];
    QVERIFY(r.save);
    QCOMPARE(r.filter, QStringLiteral("MS-Access Dateien (*.MDB)|*.MDB"));
    QCOMPARE(r.title, QStringLiteral("Neue Adreßbuch-Datei erstellen"));
    QCOMPARE(r.startDir, ProgramDir());
    QCOMPARE(r.defaultExt, QStringLiteral("MDB"));
    QCOMPARE(r.presetName, QStringLiteral(" "));
    QVERIFY(r.overwritePrompt && r.hideReadOnly && r.noChangeDir && r.pathMustExist &&
            r.noReadOnlyReturn);

    AppState& app = App();
    QVERIFY(app.BookOpen);
    QCOMPARE(app.UserName, QStringLiteral("admin"));
    QCOMPARE(app.UserLevel, std::int16_t(0));
    // The state holds the hash and not the typed text, which is why the password is checked with
    // PasswordMatches instead of a plain comparison.
    QVERIFY(qv::IsHashedPassword(S(app.UserPassword)));
    QVERIFY(qv::PasswordMatches("Geheim1", S(app.UserPassword)));
    QCOMPARE(app.AddressCount, 0);
    QCOMPARE(app.AddressPos, 0);
    QCOMPARE(app.ResultCount, 0);
    QCOMPARE(app.BookTitle, QStringLiteral("Neu.MDB"));
    QCOMPARE(app.LastDir, env.Dir() + "/");
    QCOMPARE(Ctl<QLabel>(MainForm(), "lblInfo")->text(), QStringLiteral("Adresse:  0 aus  0"));
    QCOMPARE(MainForm()->windowTitle(), QStringLiteral("Quorvane: (Neu.MDB), Benutzer: (admin)"));
    // Kept for two later comparisons: with the Password column in the file and with the state
    // after the next sign-in.
    const QString stored = app.UserPassword;

    // The file on disk: encrypted with the book password, admin with the hashed password.
    QVERIFY(!QStandardPaths::findExecutable("sqlcipher").isEmpty());
    // Without the key the query has to fail, which shows that the file is encrypted. The check
    // above makes this meaningful, since Cli also returns nullopt when the tool is not found.
    QVERIFY(!Cli(path, "SELECT count(*) FROM sqlite_master;\n"));
    // With the key, one run returns the user row first and then the table names. Ordering by rowid
    // also checks the order of the schema entries: Daten, Users, adminSuche.
    const auto rows = Cli(path, KeyScript(Settings().BookDbPassword) +
                                    "SELECT Name, Password, Level FROM Users;\n"
                                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name "
                                    "IN ('Daten', 'Users', 'adminSuche') ORDER BY rowid;\n");
    QVERIFY(rows);
    QCOMPARE(*rows, "admin|" + stored + "|0\nDaten\nUsers\nadminSuche");
    {
        // The block ends the life of db before the book is closed and opened again below.
        auto db = OpenFixture(path);
        QCOMPARE(db->QueryInt("SELECT count(*) FROM Users"), std::int64_t(1));
        QCOMPARE(db->QueryInt("SELECT count(*) FROM Daten"), std::int64_t(0));
        QVERIFY(db->HasTable("adminSuche"));
    }

    // Closed and opened again: the sign-in asks for the new password.
    CloseBook();
    QVERIFY(!app.BookOpen);
    // This is the sign-in dialog, so name and password are both typed, unlike in PasswordStep. It
    // is queued before the command that opens it.
    OnNextModal([](QWidget* dialog) {
        SetText(dialog, "txtUName", "admin");
        SetText(dialog, "txtUPassword", "Geheim1");
        Click(dialog, "cmdOK");
    });
    Scripted().QueueFile(path);
    ChooseAndOpenBook();
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());
    QVERIFY(app.BookOpen);
    QCOMPARE(app.UserName, QStringLiteral("admin"));
    // Signing in has to end with the same stored hash that creation wrote, not with the typed
    // text.
    QCOMPARE(app.UserPassword, stored);
}

// Dialog steps and message answers wait in separate queues, so only the order within each queue
// counts. The run goes: first dialog, mismatch box (Ok), second dialog, question (No), third
// dialog, question (Yes). That makes three dialogs and three messages.
void CreateBookTest::emptyPasswordAfterMismatchAndSecondThoughts() {
    TestEnv env;
    const QString path = env.Path("Offen.MDB");
    Scripted().QueueFile(path);
    PasswordStep("eins", "Eins");  // differs in case only: refused
    PasswordStep("", "");
    Scripted().QueueAnswer(MsgAnswer::Ok);  // the mismatch box
    Scripted().QueueAnswer(MsgAnswer::No);  // no, not without a password
    PasswordStep("", "");
    Scripted().QueueAnswer(MsgAnswer::Yes);
    ChooseAndCreateBook();
    QCOMPARE(PendingModalSteps(), 0);

    const auto& m = Scripted().messages;
    QCOMPARE(int(m.size()), 3);
    QCOMPARE(m[0].text, QStringLiteral("Paßwort-Bestätigung ist falsch!"));
    QCOMPARE(m[0].title, QStringLiteral("Eingabefehler"));
    QCOMPARE(m[0].buttons, MsgButtons::Ok);
    QCOMPARE(m[0].icon, MsgIcon::Critical);
    // Messages 1 and 2 are the same question, answered No and then Yes; the safer answer No must
    // be the default both times.
    for (int i : {1, 2}) {
        QCOMPARE(m[i].text, kNoPassword);
        QCOMPARE(m[i].title, QStringLiteral("Achtung"));
        QCOMPARE(m[i].buttons, MsgButtons::YesNo);
        QCOMPARE(m[i].icon, MsgIcon::Question);
        QCOMPARE(m[i].defaultButton, MsgAnswer::No);
    }
    QVERIFY(App().BookOpen);
    QCOMPARE(App().UserPassword, QString());
    {
        // Reads the row from the file itself, so the test does not rely on the application state
        // alone. The block drops db and users before the book is closed.
        auto db = OpenFixture(path);
        auto users = db->OpenTable("Users");
        QVERIFY(users->HasCurrent());
        QCOMPARE(users->GetField("Name").ToText(), std::string("admin"));
        QCOMPARE(users->GetField("Password").ToText(), std::string());
    }

    // Without an administrator password the book opens without a sign-in dialog.
    CloseBook();
    OpenBook(path, false);
    // The count is still the three messages from creation, so opening the book added none.
    QCOMPARE(int(Scripted().messages.size()), 3);
    QVERIFY(App().BookOpen);
    QCOMPARE(App().UserName, QStringLiteral("admin"));
}

// Covers two rules at once: a name without extension gets .MDB, and a file already at that final
// path is replaced without a message, even though its content is no database.
void CreateBookTest::replacesAnExistingFileAndAddsTheExtension() {
    TestEnv env;
    const QString path = env.Path("Alt.MDB");
    {
        // The block closes the file, and so flushes its text to disk, before the command runs.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("kein Adressbuch");
    }
    // The dialog answered with the name typed without extension.
    Scripted().QueueFile(env.Path("Alt"));
    PasswordStep("pw", "pw");
    ChooseAndCreateBook();
    QVERIFY(Scripted().messages.empty());
    QVERIFY(App().BookOpen);
    QCOMPARE(App().BookPath, path);
    QVERIFY(!QFile::exists(env.Path("Alt")));
    auto db = OpenFixture(path);
    // One user in a readable database shows that the old text is gone and the administrator was
    // entered.
    QCOMPARE(db->QueryInt("SELECT count(*) FROM Users"), std::int64_t(1));
}

// The extension is accepted in lower case, and the title keeps the spelling of the file name.
void CreateBookTest::lowerCaseExtension() {
    TestEnv env;
    const QString path = env.Path("klein.mdb");
    Scripted().QueueFile(path);
    PasswordStep("pw", "pw");
    ChooseAndCreateBook();
    QVERIFY(Scripted().messages.empty());
    QVERIFY(App().BookOpen);
    QCOMPARE(App().BookTitle, QStringLiteral("klein.mdb"));
    // A case-sensitive test of the extension would have produced klein.mdb.MDB.
    QVERIFY(!QFile::exists(path + ".MDB"));
}

// The file is created before its extension is refused on opening. No password step is queued
// because the command stops with the format message before asking for one.
void CreateBookTest::otherExtensionIsCreatedButNotOpened() {
    TestEnv env;
    const QString path = env.Path("Buch.TXT");
    Scripted().QueueFile(path);
    ChooseAndCreateBook();
    QCOMPARE(int(Scripted().messages.size()), 1);
    QVERIFY(Scripted().messages[0].title.startsWith("Format-Fehler:  "));
    QVERIFY(!App().BookOpen);
    QVERIFY(!App().BookDb);
    auto db = OpenFixture(path);
    // The tables are there but hold no user, since the administrator is entered only after the
    // password dialog.
    QCOMPARE(db->QueryInt("SELECT count(*) FROM Users"), std::int64_t(0));
}

void CreateBookTest::openBookIsKeptOnNo() {
    TestEnv env;
    const QString open = env.Path("Offen.MDB");
    // The one record gives the main window a visible value, so the test can tell from txtZuname
    // which book is on display.
    MakeBook(open, {{{"Zuname", "Bleibt"}}});
    OpenBook(open, false);
    QVERIFY(App().BookOpen);
    Scripted().QueueAnswer(MsgAnswer::No);
    ChooseAndCreateBook();
    QCOMPARE(int(Scripted().messages.size()), 1);
    const MessageRequest& ask = Scripted().messages[0];
    QCOMPARE(ask.text, QStringLiteral("Sie haben bereits eine Adreßbuch-Datei geöffnet, soll diese "
                                      "geschlossen werden, damit Sie eine neue Adreßbuch-Datei "
                                      "erstellen und öffnen können?"));
    QCOMPARE(ask.title, QStringLiteral("Achtung: geöffnete Adreßbuch-Datei zuerst schließen"));
    QCOMPARE(ask.buttons, MsgButtons::YesNo);
    QCOMPARE(ask.icon, MsgIcon::Information);
    QCOMPARE(ask.defaultButton, MsgAnswer::No);
    // The question comes before the file dialog, so No must end the command without asking for a
    // path.
    QVERIFY(Scripted().fileDialogs.empty());
    QVERIFY(App().BookOpen);
    QCOMPARE(App().BookPath, open);
    QCOMPARE(Ctl<QLineEdit>(MainForm(), "txtZuname")->text(), QStringLiteral("Bleibt"));

    // Yes closes it before the new one is made.
    const QString fresh = env.Path("Frisch.MDB");
    // The second half starts from the book that No left open, so the same question comes again and
    // takes this answer first.
    Scripted().QueueAnswer(MsgAnswer::Yes);
    Scripted().QueueFile(fresh);
    PasswordStep("pw", "pw");
    ChooseAndCreateBook();
    QVERIFY(App().BookOpen);
    QCOMPARE(App().BookPath, fresh);
    // The new book has no records, so the name of the old book's record must be gone from the
    // window.
    QCOMPARE(Ctl<QLineEdit>(MainForm(), "txtZuname")->text(), QString());
}

void CreateBookTest::cancelledFileDialogDoesNothing() {
    TestEnv env;
    // nullopt plays the user who cancels the file dialog; no password step is queued because none
    // may follow.
    Scripted().QueueFile(std::nullopt);
    ChooseAndCreateBook();
    QCOMPARE(int(Scripted().fileDialogs.size()), 1);
    QVERIFY(Scripted().messages.empty());
    QVERIFY(!App().BookOpen);
    QCOMPARE(QDir(env.Dir()).entryList(QStringList{"*.MDB"}, QDir::Files), QStringList());
}

// The folder in the path does not exist, so creation fails on each attempt.
void CreateBookTest::unwritablePlaceGetsIoError() {
    TestEnv env;
    const QString path = env.Path("gibtsnicht/Neu.MDB");
    QString text, title;
    try {
        // Calls the engine directly to learn the text and number of this failure, so the expected
        // message follows the engine instead of being written out here.
        qv::Database::CreateDatabase(S(path));
    } catch (const qv::EngineError& error) {
        text = Q(error.Description());
        title = "I/O Fehler:" + Num(error.Number());
    }
    // Still empty if the call above did not throw, in which case the comparisons below would prove
    // nothing.
    QVERIFY(!text.isEmpty());
    // Retry leads to a second attempt that fails alike, and Cancel ends the command: two attempts,
    // two equal boxes.
    Scripted().QueueAnswer(MsgAnswer::Retry);
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    // Takes the path directly, so no file dialog has to be queued.
    CreateBook(path);
    QCOMPARE(int(Scripted().messages.size()), 2);
    for (const MessageRequest& m : Scripted().messages) {
        QCOMPARE(m.text, text);
        QCOMPARE(m.title, title);
        QCOMPARE(m.buttons, MsgButtons::RetryCancel);
        QCOMPARE(m.icon, MsgIcon::Critical);
    }
    QVERIFY(!App().BookOpen);
    QVERIFY(!QFile::exists(path));
}

QTEST_MAIN(CreateBookTest)
#include "createbook_test.moc"
