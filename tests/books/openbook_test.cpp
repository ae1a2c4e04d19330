// Opening a book: the format check, the sign-in and the refusals of bad books.
#include <openssl/evp.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QtTest>

#include "books/Books.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"
#include "storage/Passwords.h"
#include "support/TestSupport.h"

namespace {

// Tail shared by both sign-in refusals, so it starts with a blank. The tests put the typed name in
// front: "Benutzer: ADMIN" with a colon when the book has such a user, "Benutzer Fremder" without
// one when it has not.
const QString kUnknown =
    QStringLiteral(" ist dieser Adreßbuch-Datei nicht bekannt oder falsches Paßwort");

// The failure the engine itself reports for opening this file with this password.
qv::EngineError EngineFailure(const QString& path, const std::string& password) {
    try {
        // The opened database is not kept; only the exception matters here.
        qv::Database::OpenDatabase(S(path), password);
    } catch (const qv::EngineError& error) {
        return error;
    }
    // Number 0 stands for "the file opened after all". A caller has to check Number() != 0 before
    // it compares texts, or it would compare against the word "opened".
    return qv::EngineError(0, "opened");
}

// The full picture of a closed book: the flag, the database and all three record sets. A failing
// QVERIFY leaves only this helper, so the failure is recorded but the calling test runs on.
void ExpectClosed() {
    QVERIFY(!App().BookOpen);
    QVERIFY(!App().BookDb);
    QVERIFY(!App().AddressSet);
    QVERIFY(!App().UsersSet);
    QVERIFY(!App().ResultSet);
}

// One sign-in attempt in frmAnmelden.
void SignInStep(const QString& name, const QString& password) {
    // The step only waits here and runs once a dialog comes up inside OpenBook or
    // ChooseAndOpenBook, so it must be queued before that call. By then the reference parameters
    // may be gone, hence the capture by value. Several steps are used up in the order they were
    // queued.
    OnNextModal([name, password](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("frmAnmelden"));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Anmeldung"));
        SetText(dialog, "txtUName", name);
        SetText(dialog, "txtUPassword", password);
        Click(dialog, "cmdOK");
    });
}

// The text is compared first: a wrong box is then reported by its message and not by its icon or
// buttons.
void ExpectMessage(const MessageRequest& m, const QString& text, const QString& title,
                   MsgButtons buttons, MsgIcon icon) {
    QCOMPARE(m.text, text);
    QCOMPARE(m.title, title);
    QCOMPARE(m.buttons, buttons);
    QCOMPARE(m.icon, icon);
}

// Deliberately not in surname order, and with one name in lower case. The opening test expects
// "adam" as the first address; a plain byte comparison would put it last, since 'a' (0x61) comes
// after 'Z' (0x5A).
const std::vector<FixtureAddress> kThree = {
    {{"Zuname", "Zander"}, {"Vorname", "Zoe"}},
    {{"Zuname", "adam"}, {"Vorname", "Anna"}},
    {{"Zuname", "Müller"}, {"Vorname", "Max"}},
};

}  // namespace

// QtTest runs the private slots in the order of their declaration. A slot ending in _data runs
// before its namesake and fills the table whose rows that test then goes through one by one. Each
// test builds its own TestEnv, so none relies on a book left open by another.
class OpenBookTest : public QObject {
    Q_OBJECT
private slots:
    void opensThroughTheDialogWithAdminWithoutPassword();
    void signsInWithNameAndPassword();
    void signInFindsTheNameInAnyLetterCase();
    void signInWithHashedPassword();
    void olderPasswordFormsAreStoredAnew_data();
    void olderPasswordFormsAreStoredAnew();
    void threeWrongAttemptsCloseTheBook();
    void unknownUserAndCancelInTheBox();
    void cancelledSignInClosesTheBook();
    void badBooksAreRefusedWithTheirMessage_data();
    void badBooksAreRefusedWithTheirMessage();
    void bookWithoutUsers();
    void bookWithoutAdminClosesSilently();
    void missingResultTableEndsWithInputError();
    void passwordByExtension();
    void checkRefusedWhileABookIsOpen();
    void openAsksToCloseTheOpenBook();
    void cancelledFileDialogDoesNothing();
    void resultTableCountedAtOpening();
};

// Goes the whole way from the file dialog to the filled main window, and so also pins down what
// the file dialog is asked for. The file name has to be queued before ChooseAndOpenBook, because
// the dialog is answered while that call runs.
void OpenBookTest::opensThroughTheDialogWithAdminWithoutPassword() {
    TestEnv env;
    const QString path = env.Path("Adressen.MDB");
    MakeBook(path, kThree, {{"admin", "", 0, true}, {"hans", "pw", 2, true}});
    Scripted().QueueFile(path);
    ChooseAndOpenBook();

    QCOMPARE(int(Scripted().fileDialogs.size()), 1);
    const FileDialogRequest& r = Scripted().fileDialogs[0];
    QVERIFY(!r.save);
    QCOMPARE(r.filter, QStringLiteral("MS-Access Dateien (*.MDB)|*.MDB|Server-Adreßbücher "
                                      "(*.QVS)|*.QVS"));
    QCOMPARE(r.title, QStringLiteral("Vorhandene Adreßbuch-Datei öffnen"));
    QCOMPARE(r.startDir, ProgramDir());
    QCOMPARE(r.defaultExt, QStringLiteral("MDB"));
    QCOMPARE(r.presetName, QStringLiteral(" "));
    QVERIFY(r.hideReadOnly && r.noChangeDir && r.noReadOnlyReturn);
    QVERIFY(!r.overwritePrompt && !r.pathMustExist);

    // admin has no password: signed in without a dialog, whatever other users exist.
    QVERIFY(Scripted().messages.empty());
    AppState& app = App();
    QVERIFY(app.BookOpen);
    QCOMPARE(app.UserName, QStringLiteral("admin"));
    QCOMPARE(app.UserLevel, std::int16_t(0));
    QCOMPARE(app.UserPassword, QString());
    QCOMPARE(app.BookPath, path);
    // The path is split in two: the title keeps only the file name, LastDir only the folder, with
    // its closing slash.
    QCOMPARE(app.BookTitle, QStringLiteral("Adressen.MDB"));
    QCOMPARE(app.LastDir, env.Dir() + "/");
    QCOMPARE(app.AddressCount, 3);
    // Positions count from 1, and 0 means an empty set: three addresses give position 1, no search
    // results give 0 of 0.
    QCOMPARE(app.AddressPos, 1);
    QCOMPARE(app.ResultCount, 0);
    QCOMPARE(app.ResultPos, 0);
    QVERIFY(app.AddressSet && app.UsersSet && app.ResultSet);

    // The first address in surname order is shown, fields locked, caption names book and user.
    QWidget* main = MainForm();
    QCOMPARE(Ctl<QLineEdit>(main, "txtZuname")->text(), QStringLiteral("adam"));
    QCOMPARE(Ctl<QLineEdit>(main, "txtVorname")->text(), QStringLiteral("Anna"));
    QVERIFY(Ctl<QLineEdit>(main, "txtZuname")->isReadOnly());
    QCOMPARE(Ctl<QLabel>(main, "lblInfo")->text(), QStringLiteral("Adresse:  1 aus  3"));
    QCOMPARE(main->windowTitle(), QStringLiteral("Quorvane: (Adressen.MDB), Benutzer: (admin)"));
}

// Here admin has a password, so the book cannot open without the dialog. OpenBook takes the path
// directly and skips the file dialog.
void OpenBookTest::signsInWithNameAndPassword() {
    TestEnv env;
    const QString path = env.Path("Firma.MDB");
    MakeBook(path, kThree, {{"admin", "Chef", 0, true}, {"hans", "Geheim", 2, true}});
    SignInStep("hans", "Geheim");
    OpenBook(path, false);
    // Nothing left over means the sign-in dialog really appeared and took its step.
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());
    QVERIFY(App().BookOpen);
    QCOMPARE(App().UserName, QStringLiteral("hans"));
    QCOMPARE(App().UserLevel, std::int16_t(2));
    // The plain value of an older file is stored anew in the hashed form.
    QVERIFY(!qv::NeedsRehash(S(App().UserPassword)));
    QVERIFY(qv::PasswordMatches("Geheim", S(App().UserPassword)));
    // The result table belongs to the signed-in user: his name followed by "Suche".
    QCOMPARE(App().ResultSet->TableName(), std::string("hansSuche"));
    QCOMPARE(MainForm()->windowTitle(), QStringLiteral("Quorvane: (Firma.MDB), Benutzer: (hans)"));
}

void OpenBookTest::signInFindsTheNameInAnyLetterCase() {
    TestEnv env;
    const QString path = env.Path("Firma.MDB");
    MakeBook(path, {}, {{"admin", "Chef", 0, true}});
    // The name is found without regard to case; the password is compared exactly.
    SignInStep("ADMIN", "chef");
    // The second attempt follows the Retry queued below. Dialog steps and message answers wait in
    // separate queues, so only the order within each queue counts, not the order between them.
    SignInStep("ADMIN", "Chef");
    Scripted().QueueAnswer(MsgAnswer::Retry);
    OpenBook(path, false);
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(int(Scripted().messages.size()), 1);
    // The box repeats the name as typed, "ADMIN", while the session afterwards carries the
    // spelling stored in the book, "admin".
    ExpectMessage(Scripted().messages[0], "Benutzer: ADMIN" + kUnknown, "Eingabefehler",
                  MsgButtons::RetryCancel, MsgIcon::Information);
    QVERIFY(App().BookOpen);
    QCOMPARE(App().UserName, QStringLiteral("admin"));
    QCOMPARE(App().UserLevel, std::int16_t(0));
    QCOMPARE(App().AddressCount, 0);
    QCOMPARE(App().AddressPos, 0);
}

// Counterpart to the plain password: a value already in the current form must come through the
// sign-in unchanged, character for character.
void OpenBookTest::signInWithHashedPassword() {
    TestEnv env;
    const QString path = env.Path("Firma.MDB");
    const std::string stored = qv::HashPassword("Sehr geheim");
    MakeBook(path, {}, {{"admin", stored, 0, true}});
    SignInStep("admin", "Sehr geheim");
    OpenBook(path, false);
    QVERIFY(Scripted().messages.empty());
    QVERIFY(App().BookOpen);
    QCOMPARE(App().UserPassword, Q(stored));
}

void OpenBookTest::olderPasswordFormsAreStoredAnew_data() {
    QTest::addColumn<QString>("form");
    QTest::newRow("plain") << "plain";
    QTest::newRow("100,000 rounds") << "q1";
}

// After a successful sign-in an older stored form is replaced by the current one, in the file
// too; a failed attempt changes nothing.
void OpenBookTest::olderPasswordFormsAreStoredAnew() {
    // "plain" leaves the stored value as the bare password; "q1" replaces it with a hash built by
    // hand below.
    QFETCH(QString, form);
    TestEnv env;
    const QString path = env.Path("Alt.MDB");
    std::string old = "Geheim";
    if (form == "q1") {
        // Lengths of 12 and 18 bytes divide by 3, so their Base64 forms have 16 and 24 characters
        // and no padding signs. With "$q1$" and the separator the stored value is 4 + 16 + 1 + 24
        // = 45 characters long.
        const unsigned char salt[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
        unsigned char digest[18];
        // The 6 is the length of "Geheim" without the closing zero and must change along with the
        // password. OpenSSL returns 1 on success.
        QCOMPARE(PKCS5_PBKDF2_HMAC("Geheim", 6, salt, 12, 100000, EVP_sha256(), 18, digest), 1);
        const auto b64 = [](const unsigned char* d, int n) {
            // The length is passed explicitly because the bytes may contain zeros, as the salt
            // does; read as a C string it would be cut off there.
            return QByteArray(reinterpret_cast<const char*>(d), n).toBase64().toStdString();
        };
        old = "$q1$" + b64(salt, 12) + "$" + b64(digest, 18);
        // Makes sure the value is recognised as a hash. Otherwise this row would only be another
        // plain password.
        QVERIFY(qv::IsHashedPassword(old));
    }
    MakeBook(path, {}, {{"admin", "Chef", 0, true}, {"hans", old, 2, true}});
    // Reads the file through a connection of its own. The second call does so while the
    // application still has the book open, so the new form must have reached the file and not only
    // App().
    const auto storedInFile = [&] {
        auto db = OpenFixture(path);
        auto users = db->OpenTable("Users");
        // The index is chosen before Seek, as the key "hans" is looked up through it.
        users->SetIndex("IName");
        users->Seek("=", qv::Value("hans"));
        return users->GetField("Password").ToText();
    };

    SignInStep("hans", "geheim");
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    OpenBook(path, false);
    QVERIFY(!App().BookOpen);
    // Has to be read before the next sign-in, which replaces the value.
    QCOMPARE(storedInFile(), old);

    SignInStep("hans", "Geheim");
    OpenBook(path, false);
    QVERIFY(App().BookOpen);
    const std::string now = storedInFile();
    QVERIFY(now != old);
    QCOMPARE(now.substr(0, 4), std::string("$q2$"));
    QVERIFY(qv::PasswordMatches("Geheim", now));
    // The session must hold the same string as the file, not a second hash of the same password.
    QCOMPARE(App().UserPassword, Q(now));
}

void OpenBookTest::threeWrongAttemptsCloseTheBook() {
    TestEnv env;
    const QString path = env.Path("Firma.MDB");
    MakeBook(path, kThree, {{"admin", "Chef", 0, true}});
    // Exactly three dialogs and three Retry answers are prepared. The third Retry must not bring
    // up a fourth dialog, for which no step would be waiting.
    for (int i = 0; i < 3; ++i) {
        SignInStep("admin", "falsch");
        Scripted().QueueAnswer(MsgAnswer::Retry);
    }
    OpenBook(path, false);
    QCOMPARE(PendingModalSteps(), 0);
    // Each failed attempt gets its box; after the third Retry no further message.
    QCOMPARE(int(Scripted().messages.size()), 3);
    for (const MessageRequest& m : Scripted().messages) {
        ExpectMessage(m, "Benutzer: admin" + kUnknown, "Eingabefehler", MsgButtons::RetryCancel,
                      MsgIcon::Information);
    }
    ExpectClosed();
}

void OpenBookTest::unknownUserAndCancelInTheBox() {
    TestEnv env;
    const QString path = env.Path("Firma.MDB");
    MakeBook(path, {}, {{"admin", "Chef", 0, true}});
    SignInStep("Fremder", "x");
    // Cancel gives up after the first attempt, although two more would be allowed.
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    OpenBook(path, false);
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(int(Scripted().messages.size()), 1);
    ExpectMessage(Scripted().messages[0], "Benutzer Fremder" + kUnknown, "Eingabefehler",
                  MsgButtons::RetryCancel, MsgIcon::Information);
    ExpectClosed();
}

void OpenBookTest::cancelledSignInClosesTheBook() {
    TestEnv env;
    const QString path = env.Path("Firma.MDB");
    MakeBook(path, {}, {{"admin", "Chef", 0, true}});
    // SignInStep always clicks cmdOK, so leaving through cmdAbbrechen needs its own step.
    OnNextModal([](QWidget* dialog) {
        SetText(dialog, "txtUName", "admin");
        Click(dialog, "cmdAbbrechen");
    });
    OpenBook(path, false);
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());
    QCOMPARE(App().DialogResult, std::int16_t(2));
    ExpectClosed();
}

// The value selects how the test prepares the file. "missing" has no branch there, so nothing is
// created at the path.
void OpenBookTest::badBooksAreRefusedWithTheirMessage_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain SQLite file") << "plain";
    QTest::newRow("no database") << "text";
    QTest::newRow("0-byte file") << "empty";
    QTest::newRow("missing file") << "missing";
    QTest::newRow("other password") << "password";
}

void OpenBookTest::badBooksAreRefusedWithTheirMessage() {
    QFETCH(QString, kind);
    TestEnv env;
    const QString path = env.Path("Kaputt.MDB");
    if (kind == "plain") {
        // A working database without a password that holds just one table. It is turned down with
        // the program's own message, without an error number in the title.
        auto db = qv::Database::CreateDatabase(S(path));
        db->AppendTable(qv::DatenSpec());
        db->CloseDatabase();
    } else if (kind == "text") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 29 bytes of UTF-8 text, repeated 200 times, give a file of 5800 bytes that is no
        // database.
        file.write(QByteArray("Zuname;Vorname\r\nMüller;Max\r\n").repeated(200));
    } else if (kind == "empty") {
        // Opening for writing already creates the file; nothing is written, so it stays at 0
        // bytes.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == "password") {
        qv::CreateBookFile(S(path), "ein anderes");
    }
    // The contents must be taken before the book is tried, or there would be nothing to compare
    // with afterwards. A missing file counts as empty.
    const QByteArray before = QFile::exists(path) ? [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }() : QByteArray();

    Scripted().QueueFile(path);
    ChooseAndOpenBook();
    QCOMPARE(int(Scripted().messages.size()), 1);
    const MessageRequest& m = Scripted().messages[0];
    if (kind == "plain") {
        ExpectMessage(m,
                      "Das ist keine gültige QUORVANE-Datei und kann daher nicht geöffnet werden!",
                      "Format-Fehler", MsgButtons::Ok, MsgIcon::Critical);
    } else {
        // The expected text and number come from the engine itself, opened with the same password
        // as for a .MDB book. This second attempt happens before the checks on the disk, so they
        // cover it as well.
        const qv::EngineError expected = EngineFailure(path, Settings().BookDbPassword);
        QVERIFY(expected.Number() != 0);
        ExpectMessage(m, Q(expected.Description()),
                      "Format-Fehler:  " + QString::number(expected.Number()), MsgButtons::Ok,
                      MsgIcon::Critical);
    }
    ExpectClosed();
    // The check changes nothing on disk: no file appears, none is altered.
    if (kind == "missing") {
        QVERIFY(!QFile::exists(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }
}

void OpenBookTest::bookWithoutUsers() {
    TestEnv env;
    const QString path = env.Path("Leer.MDB");
    // An empty user list leaves nobody to sign in, so the refusal has to come before any dialog;
    // no step is queued for one.
    MakeBook(path, kThree, {});
    OpenBook(path, false);
    QCOMPARE(int(Scripted().messages.size()), 1);
    ExpectMessage(Scripted().messages[0],
                  "Diese Adreßbuch-Datei kann nicht geöffnet werden, weil keine Benutzer definiert "
                  "sind!",
                  "Adreßbuch Format-Fehler", MsgButtons::Ok, MsgIcon::Critical);
    ExpectClosed();
}

void OpenBookTest::bookWithoutAdminClosesSilently() {
    TestEnv env;
    const QString path = env.Path("OhneAdmin.MDB");
    // hans has no password either, but signing in without a dialog is reserved for admin. Without
    // an admin not even grete, who has a password, gets a dialog.
    MakeBook(path, kThree, {{"hans", "", 1, true}, {"grete", "pw", 2, true}});
    OpenBook(path, false);
    QVERIFY(Scripted().messages.empty());
    QCOMPARE(PendingModalSteps(), 0);
    ExpectClosed();
}

void OpenBookTest::missingResultTableEndsWithInputError() {
    TestEnv env;
    const QString path = env.Path("OhneSuche.MDB");
    // The false leaves out hansSuche, so the sign-in succeeds and opening the result set fails
    // after it.
    MakeBook(path, kThree, {{"admin", "Chef", 0, true}, {"hans", "pw", 2, false}});
    QString text, title;
    // Provokes the same failure on the file directly to learn its text and number. If the table
    // did exist, text would stay empty and the check below would stop the test.
    try {
        OpenFixture(path)->OpenTable("hansSuche");
    } catch (const qv::EngineError& error) {
        text = Q(error.Description());
        title = "Eingabefehler:" + Num(error.Number());
    }
    QVERIFY(!text.isEmpty());
    // One sign-in for two boxes: Retry goes back to opening the table, not to the dialog.
    SignInStep("hans", "pw");
    // Retry repeats the failing step (it fails again), Cancel ends with the book closed.
    Scripted().QueueAnswer(MsgAnswer::Retry);
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    OpenBook(path, false);
    QCOMPARE(int(Scripted().messages.size()), 2);
    for (const MessageRequest& m : Scripted().messages) {
        ExpectMessage(m, text, title, MsgButtons::RetryCancel, MsgIcon::Critical);
        QCOMPARE(m.defaultButton, MsgAnswer::Retry);
    }
    ExpectClosed();
}

void OpenBookTest::passwordByExtension() {
    TestEnv env;
    // The password follows the last three letters, in any case.
    const QString lower = env.Path("klein.mdb");
    MakeBook(lower);
    QVERIFY(CheckFileFormat(lower));
    const QString system = env.Path("Anders.adm");
    // Created with the system password, so the check can only succeed if it picks that one for
    // "adm".
    qv::CreateBookFile(S(system), Settings().SystemDbPassword);
    QVERIFY(CheckFileFormat(system));
    QVERIFY(Scripted().messages.empty());

    // Any other extension is tried without password and fails.
    const QString other = env.Path("Buch.DAT");
    // Made just like klein.mdb; only the extension differs, so the refusal comes from the choice
    // of password and not from the contents.
    MakeBook(other);
    QVERIFY(!CheckFileFormat(other));
    QCOMPARE(int(Scripted().messages.size()), 1);
    QVERIFY(Scripted().messages[0].title.startsWith("Format-Fehler:  "));

    // A book opened by name in lower case opens as any other.
    OpenBook(lower, false);
    QVERIFY(App().BookOpen);
    QCOMPARE(App().BookTitle, QStringLiteral("klein.mdb"));
}

void OpenBookTest::checkRefusedWhileABookIsOpen() {
    TestEnv env;
    const QString path = env.Path("Offen.MDB");
    MakeBook(path);
    OpenBook(path, false);
    QVERIFY(App().BookOpen);
    // Even the file that is open itself is refused, and the check must leave it open.
    QVERIFY(!CheckFileFormat(path));
    QCOMPARE(int(Scripted().messages.size()), 1);
    ExpectMessage(Scripted().messages[0],
                  "Andere Adreßdateien können nicht getestet  werden, weil Sie eine "
                  "Adreßbuchdatei geöffnet haben. Schließen Sie diese bitte und versuchen Sie es "
                  "erneut!",
                  "Sie haben eine Adreßbuchdatei geöffnet", MsgButtons::Ok, MsgIcon::Critical);
    QVERIFY(App().BookOpen);
}

void OpenBookTest::openAsksToCloseTheOpenBook() {
    TestEnv env;
    const QString first = env.Path("Erstes.MDB");
    const QString second = env.Path("Zweites.MDB");
    MakeBook(first, kThree);
    MakeBook(second, {{{"Zuname", "Einzig"}}});
    OpenBook(first, false);
    QVERIFY(App().BookOpen);

    // No keeps the open book as it was, without a file dialog.
    Scripted().QueueAnswer(MsgAnswer::No);
    ChooseAndOpenBook();
    QCOMPARE(int(Scripted().messages.size()), 1);
    const MessageRequest& ask = Scripted().messages[0];
    ExpectMessage(ask,
                  "Sie haben bereits eine Adreßbuch-Datei geöffnet, soll diese geschlossen werden, "
                  "damit Sie eine neue Adreßbuch-Datei öffnen können?",
                  "Achtung: geöffnete Adreßbuch-Datei zuerst schließen", MsgButtons::YesNo,
                  MsgIcon::Information);
    QCOMPARE(ask.defaultButton, MsgAnswer::No);
    QVERIFY(Scripted().fileDialogs.empty());
    QVERIFY(App().BookOpen);
    QCOMPARE(App().BookTitle, QStringLiteral("Erstes.MDB"));

    // Yes closes it; a cancelled dialog then leaves no book open.
    Scripted().QueueAnswer(MsgAnswer::Yes);
    // nullopt plays a cancelled file dialog. The old book is closed before the dialog appears, so
    // cancelling does not bring it back.
    Scripted().QueueFile(std::nullopt);
    ChooseAndOpenBook();
    ExpectClosed();
    // Closing must also clear the counters, the title and the fields, or the window would go on
    // showing an address of the closed book.
    QCOMPARE(App().AddressCount, 0);
    QCOMPARE(App().AddressPos, 0);
    QCOMPARE(App().BookTitle, QString());
    QCOMPARE(Ctl<QLabel>(MainForm(), "lblInfo")->text(), QString());
    QCOMPARE(Ctl<QLineEdit>(MainForm(), "txtZuname")->text(), QString());
    QCOMPARE(MainForm()->windowTitle(), QStringLiteral("Quorvane: (keine Adreßbuch-Datei offen)"));

    // No answer is queued this time: with no book open the question about closing does not come.
    Scripted().QueueFile(second);
    ChooseAndOpenBook();
    QVERIFY(App().BookOpen);
    QCOMPARE(App().BookTitle, QStringLiteral("Zweites.MDB"));
    QCOMPARE(Ctl<QLineEdit>(MainForm(), "txtZuname")->text(), QStringLiteral("Einzig"));
}

// With no book open the file dialog comes at once, and cancelling it passes without any message.
void OpenBookTest::cancelledFileDialogDoesNothing() {
    TestEnv env;
    Scripted().QueueFile(std::nullopt);
    ChooseAndOpenBook();
    QCOMPARE(int(Scripted().fileDialogs.size()), 1);
    QVERIFY(Scripted().messages.empty());
    ExpectClosed();
}

void OpenBookTest::resultTableCountedAtOpening() {
    TestEnv env;
    const QString path = env.Path("Treffer.MDB");
    // Without a user list MakeBook supplies an admin who signs in without a dialog, along with the
    // adminSuche table filled below.
    MakeBook(path, kThree);
    {
        // The block ends this connection before the application opens the book, so the two rows
        // are there when it counts them.
        auto db = OpenFixture(path);
        db->ExecuteSql("INSERT INTO adminSuche (IDNo, Zuname) VALUES (?1, ?2), (?3, ?4)",
                       {1, "Zander", 2, "adam"});
    }
    OpenBook(path, false);
    QVERIFY(App().BookOpen);
    QCOMPARE(App().ResultCount, 2);
    QCOMPARE(App().ResultPos, 1);
    QVERIFY(App().ResultSet->HasCurrent());
    // "Zander" was entered first and is current, though "adam" comes before it by surname: the
    // result set does not follow the surname order of the addresses.
    QCOMPARE(App().ResultSet->GetField("Zuname").ToText(), std::string("Zander"));
}

// Supplies main() with the application object the widgets need. The moc file is included at the
// end because the Q_OBJECT class is defined in this source file and must be known before it.
QTEST_MAIN(OpenBookTest)
#include "openbook_test.moc"
