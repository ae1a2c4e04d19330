// "Eigenes &Paßwort ändern" on real book files.
#include <QLineEdit>
#include <QTest>

#include "storage/Passwords.h"
#include "support/TestSupport.h"
#include "users/Users.h"
#include "users/UsersFixture.h"

using namespace users_test;

namespace {

// Runs ChangeOwnPassword on a real book file and checks the dialog, the messages, the stored row
// and the password held in App(). Each test builds a book with MakeBook, signs in, queues the
// dialog steps and message answers, and only then calls the command, because the call does not
// return until its dialogs are done. Afterwards PendingModalSteps() must be 0, which shows that no
// queued dialog step was left unused, and FindUser reads back what the book holds.
void TypePasswords(const QString& old, const QString& neu, const QString& verify) {
    // The step runs later, when the dialog is up, so the three texts are captured by value;
    // references would dangle once this function has returned.
    OnNextModal([=](QWidget* dialog) {
        SetText(dialog, "txtUOPassword", old);
        SetText(dialog, "txtUNPassword", neu);
        SetText(dialog, "txtUVerify", verify);
        Click(dialog, "cmdOK");
    });
}

}  // namespace

// Qt Test runs each private slot as a test of its own; the slot ending in _data only supplies rows
// for the slot it is named after.
class OwnPasswordTest : public QObject {
    Q_OBJECT
private slots:
    void adminWithoutPasswordSetsOne();
    void checksInOrderAndKeepWhatWasTyped();
    void plainPasswordOfEarlierFileIsReplacedByHash();
    void emptyPasswordWordings_data();
    void emptyPasswordWordings();
    void missingRowIsDataError();
    void failedStoreKeepsPassword();
};

void OwnPasswordTest::adminWithoutPasswordSetsOne() {
    TestEnv env;
    const QString book = env.Path(BookFile("p"));
    MakeBook(book);
    SignIn(book, "admin");

    OnNextModal([](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QString("frmPasswortAendern"));
        QCOMPARE(dialog->windowTitle(), QString("Paßwort ändern"));
        for (const char* name : {"txtUOPassword", "txtUNPassword", "txtUVerify"}) {
            auto* field = dialog->findChild<QLineEdit*>(name);
            QVERIFY(field && field->text().isEmpty());
            QCOMPARE(field->echoMode(), QLineEdit::Password);
        }
        // The old password field is left blank: admin has none yet, and blank has to count as the
        // right answer.
        SetText(dialog, "txtUNPassword", "Sesam öffne");
        SetText(dialog, "txtUVerify", "Sesam öffne");
        // Enter in the confirmation acts as "O K".
        QTest::keyClick(dialog->findChild<QLineEdit*>("txtUVerify"), Qt::Key_Return);
    });
    ChangeOwnPassword();
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());

    const auto admin = FindUser(book, "admin");
    QVERIFY(admin);
    QVERIFY(qv::IsHashedPassword(S(admin->password)));
    QVERIFY(qv::PasswordMatches("Sesam öffne", S(admin->password)));
    // The session keeps the stored form, so after the change App() holds the same hash as the row,
    // not the typed text.
    QCOMPARE(App().UserPassword, admin->password);
}

// One call goes through three dialogs. ALT against alt gives the first message; with the old
// password corrected, neu against NEU gives the second; the third dialog is cancelled. Each
// attempt reports one error only, the old password first, although both entries are wrong at the
// start.
void OwnPasswordTest::checksInOrderAndKeepWhatWasTyped() {
    TestEnv env;
    const QString book = env.Path(BookFile("p"));
    MakeBook(book, {}, {{"admin", "", 0}, {"anton", "alt", 3}});
    SignIn(book, "anton");

    TypePasswords("ALT", "neu", "NEU");  // old wrong (case counts) and confirmation wrong
    // The dialog comes back with all three texts, so only the old password is corrected here and
    // the confirmation stays wrong.
    OnNextModal([](QWidget* dialog) {
        QCOMPARE(FieldText(dialog, "txtUOPassword"), QString("ALT"));
        QCOMPARE(FieldText(dialog, "txtUNPassword"), QString("neu"));
        QCOMPARE(FieldText(dialog, "txtUVerify"), QString("NEU"));
        SetText(dialog, "txtUOPassword", "alt");
        Click(dialog, "cmdOK");
    });
    CancelNextModal();
    ChangeOwnPassword();
    QCOMPARE(PendingModalSteps(), 0);

    const auto& messages = Scripted().messages;
    QCOMPARE(messages.size(), size_t(2));
    QCOMPARE(messages[0].text, QString("Ihr altes Paßwort ist falsch!"));
    QCOMPARE(messages[0].title, QString("Eingabefehler"));
    QCOMPARE(messages[0].icon, MsgIcon::Critical);
    QCOMPARE(messages[1].text, QString("Paßwort-Bestätigung ist falsch!"));
    QCOMPARE(messages[1].title, QString("Eingabefehler"));
    // Cancelled: nothing changed.
    QCOMPARE(FindUser(book, "anton")->password, QString("alt"));
    QCOMPARE(App().UserPassword, QString("alt"));
}

// The fixture stores alt as plain text, and it must still be accepted as the old password. A
// successful change puts a hash in its place.
void OwnPasswordTest::plainPasswordOfEarlierFileIsReplacedByHash() {
    TestEnv env;
    const QString book = env.Path(BookFile("p"));
    MakeBook(book, {}, {{"admin", "", 0}, {"anton", "alt", 2}});
    SignIn(book, "anton");

    TypePasswords("alt", "Neu!", "Neu!");
    ChangeOwnPassword();
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());
    const auto anton = FindUser(book, "anton");
    QVERIFY(qv::IsHashedPassword(S(anton->password)));
    QVERIFY(qv::PasswordMatches("Neu!", S(anton->password)));
    QVERIFY(!qv::PasswordMatches("alt", S(anton->password)));
    // Still the 2 from the fixture: storing a password leaves the rights alone.
    QCOMPARE(anton->level.ToInt(), 2);
    QCOMPARE(App().UserPassword, anton->password);
    // The admin row is untouched.
    QCOMPARE(FindUser(book, "admin")->password, QString());
}

// The user column selects both the account that signs in and the wording expected for it. The
// question is compared whole, line break and blanks included.
void OwnPasswordTest::emptyPasswordWordings_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("question");
    QTest::newRow("admin") << "admin"
                           << "Sie haben kein Paßwort eingegeben, als Folge kann jeder Benutzer "
                              "Ihre Daten manipulieren (Ändern, Paßwort definieren oder Daten "
                              "löschen)\r\nWollen Sie wirklich das Admin-Paßwort weglassen";
    QTest::newRow("other") << "anton"
                           << "Sie haben kein Paßwort eingegeben, als Folge kann jeder Benutzer, "
                              "der sich mit Ihrem Namen anmeldet Ihre Rechte mißbrauchen (z.B. "
                              "neues Paßwort definieren). \r\nWollen Sie wirklich Ihr Paßwort "
                              "weglassen";
}

// The question comes up twice in one call: No brings the dialog back, and pressing O K there asks
// again, this time answered Yes. That is why two identical messages are expected.
void OwnPasswordTest::emptyPasswordWordings() {
    QFETCH(QString, user);
    QFETCH(QString, question);
    TestEnv env;
    const QString book = env.Path(BookFile("p"));
    MakeBook(book, {}, {{"admin", "a1", 0}, {"anton", "b2", 3}});
    SignIn(book, user);
    const QString old = user == "admin" ? "a1" : "b2";

    TypePasswords(old, "", "");
    Scripted().QueueAnswer(MsgAnswer::No);
    OnNextModal([old](QWidget* dialog) {
        QCOMPARE(FieldText(dialog, "txtUOPassword"), old);
        Click(dialog, "cmdOK");
    });
    Scripted().QueueAnswer(MsgAnswer::Yes);
    ChangeOwnPassword();
    QCOMPARE(PendingModalSteps(), 0);

    const auto& messages = Scripted().messages;
    QCOMPARE(messages.size(), size_t(2));
    for (const MessageRequest& message : messages) {
        QCOMPARE(message.text, question);
        QCOMPARE(message.title, QString("Achtung"));
        QCOMPARE(message.buttons, MsgButtons::YesNo);
        QCOMPARE(message.icon, MsgIcon::Question);
        // With No as the default, a hasty Enter does not drop the password.
        QCOMPARE(message.defaultButton, MsgAnswer::No);
    }
    // No password is stored as an empty string, not as the hash of one.
    QCOMPARE(FindUser(book, user)->password, QString());
    QCOMPARE(App().UserPassword, QString());
}

// The account disappears after the sign-in but before O K. The command reports this once and ends
// without a second dialog, and the session keeps alt.
void OwnPasswordTest::missingRowIsDataError() {
    TestEnv env;
    const QString book = env.Path(BookFile("p"));
    MakeBook(book, {}, {{"admin", "", 0}, {"anton", "alt", 3}});
    SignIn(book, "anton");

    OnNextModal([book](QWidget* dialog) {
        // Another program removes the account while the window is up.
        OpenFixture(book)->ExecuteSql("DELETE FROM Users WHERE Name = ?1", {std::string("anton")});
        SetText(dialog, "txtUOPassword", "alt");
        SetText(dialog, "txtUNPassword", "neu");
        SetText(dialog, "txtUVerify", "neu");
        Click(dialog, "cmdOK");
    });
    ChangeOwnPassword();
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(Scripted().messages.size(), size_t(1));
    QCOMPARE(Scripted().messages[0].text, QString("Benutzer: anton existiert nicht!"));
    QCOMPARE(Scripted().messages[0].title, QString("Daten-Fehler"));
    QCOMPARE(Scripted().messages[0].icon, MsgIcon::Critical);
    QCOMPARE(App().UserPassword, QString("alt"));
    // Only admin is left: the lost row is not written back.
    QCOMPARE(StoredUsers(book).size(), size_t(1));
}

void OwnPasswordTest::failedStoreKeepsPassword() {
    TestEnv env;
    const QString book = env.Path(BookFile("p"));
    MakeBook(book, {}, {{"admin", "", 0}, {"anton", "alt", 3}});
    SignIn(book, "anton");

    OnNextModal([book](QWidget* dialog) {
        // The users table is out of reach when the password is to be stored.
        OpenFixture(book)->ExecuteSql("ALTER TABLE Users RENAME TO UsersWeg");
        SetText(dialog, "txtUOPassword", "alt");
        SetText(dialog, "txtUNPassword", "neu");
        SetText(dialog, "txtUVerify", "neu");
        Click(dialog, "cmdOK");
    });
    // Retry makes the command try to store again, which fails the same way and brings the second
    // message; Cancel then gives up. The passwords are typed only once for both attempts.
    Scripted().QueueAnswer(MsgAnswer::Retry);
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    ChangeOwnPassword();
    QCOMPARE(PendingModalSteps(), 0);

    const auto& messages = Scripted().messages;
    QCOMPARE(messages.size(), size_t(2));
    for (const MessageRequest& message : messages) {
        QVERIFY2(message.title.startsWith("Fehler: "), qPrintable(message.title));
        QVERIFY(!message.text.isEmpty());
        QCOMPARE(message.buttons, MsgButtons::RetryCancel);
        QCOMPARE(message.icon, MsgIcon::Critical);
    }
    QCOMPARE(App().UserPassword, QString("alt"));
    // The table needs its old name back before FindUser can read the row.
    OpenFixture(book)->ExecuteSql("ALTER TABLE UsersWeg RENAME TO Users");
    QCOMPARE(FindUser(book, "anton")->password, QString("alt"));
}

QV_MAIN_BOTH_ENGINES(OwnPasswordTest)
#include "own_password_test.moc"
