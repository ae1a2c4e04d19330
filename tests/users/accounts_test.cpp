// "&Neuer Benutzer" and "Benutzer &löschen" on real book files.
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include "storage/Passwords.h"
#include "support/TestSupport.h"
#include "users/Users.h"
#include "users/UsersFixture.h"

using namespace users_test;

namespace {

// Creates and deletes accounts in real book files and checks both the dialogs and what is stored.
// An account consists of a row in Users and a result table named after the user with "Suche"
// appended, so the tests look at both. A typical test makes a book, signs a user in, queues dialog
// steps and box answers, and only then calls NewUser or DeleteUser, which work through the queues
// before they return. The results are mostly read back through a separate connection, so they show
// the file and not the program's own state.
const QString kEmptyPasswordQuestion =
    "Sie haben kein Paßwort eingegeben, als Folge kann jeder Benutzer, der sich mit diesem Namen "
    "anmeldet dessen Rechte mißbrauchen (z.B. neues Paßwort definieren). \r\n"
    "Wollen Sie wirklich das Paßwort weglassen";

// Queues the new-user dialog: name, password, confirmation, "O K".
void TypeNewUser(const QString& name, const QString& password, const QString& verify) {
    // Captured by copy, since the step runs only when NewUser opens the dialog, after this
    // function has returned.
    OnNextModal([=](QWidget* dialog) {
        SetText(dialog, "txtUName", name);
        SetText(dialog, "txtUPassword", password);
        SetText(dialog, "txtUVerify", verify);
        Click(dialog, "cmdOK");
    });
}

// Creates a user without password (answering the question with Yes).
void CreateWithoutPassword(const QString& name) {
    // Both queues must be filled before NewUser is called, because the call does not return until
    // the dialog and the question are answered. The Yes left unused by an unexpected flow would
    // answer a later box.
    TypeNewUser(name, "", "");
    Scripted().QueueAnswer(MsgAnswer::Yes);
    NewUser();
}

// Deletes a user, typed as given, answering the question with Yes.
void Delete(const QString& typed) {
    // The typed name may differ from the stored one in letter case; the question is answered with
    // Yes in either case.
    TypeName(typed);
    Scripted().QueueAnswer(MsgAnswer::Yes);
    DeleteUser();
}

}  // namespace

// Every test builds its own TestEnv, and those that need a book make a new one in it, so user and
// table counts start from a known state.
class AccountsTest : public QObject {
    Q_OBJECT
private slots:
    void newUserIsGuestWithHashedPasswordAndResultTable();
    void newUserInputErrorsKeepWhatWasTyped();
    void cancelOrEmptyNameChangesNothing();
    void guestMayNotCreateUsers();
    void nameTooLongIsReportedAndNotStored();
    void namesWithQuotesAndSqlWordsComeAndGoAlone();
    void deleteFindsNameInOtherLetterCase();
    void deleteAnswerNoReturnsWithEmptyField();
    void deleteUnknownUser();
    void deleteUserWithoutResultTable();
    void resultTableThatCannotBeMadeKeepsTheAccount();
    void noBookDoesNothing();
};

// The creator has level 2 and the new account still gets level 3: the level does not come from the
// signed-in user.
void AccountsTest::newUserIsGuestWithHashedPasswordAndResultTable() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, {}, {{"admin", "", 0}, {"norm", "", 2}});
    SignIn(book, "norm");

    OnNextModal([](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QString("frmNewUser"));
        QCOMPARE(dialog->windowTitle(), QString("Neuer Benutzer"));
        for (const char* name : {"txtUName", "txtUPassword", "txtUVerify"}) {
            auto* field = dialog->findChild<QLineEdit*>(name);
            // The pointer is tested first, so a missing field fails the check here; findChild
            // returns null for an unknown name.
            QVERIFY(field && field->isEnabled() && field->text().isEmpty());
        }
        SetText(dialog, "txtUName", "anton");
        SetText(dialog, "txtUPassword", "Geheim");
        SetText(dialog, "txtUVerify", "Geheim");
        Click(dialog, "cmdOK");
    });
    NewUser();
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());

    // Read over a new connection, which proves that the row has reached the file.
    const auto anton = FindUser(book, "anton");
    QVERIFY(anton);
    QCOMPARE(anton->level.ToInt(), 3);  // whoever creates him
    QVERIFY(qv::IsHashedPassword(S(anton->password)));
    QVERIFY(qv::PasswordMatches("Geheim", S(anton->password)));
    // Upper and lower case count in passwords, unlike in user names.
    QVERIFY(!qv::PasswordMatches("geheim", S(anton->password)));
    QVERIFY(HasTableExactly(book, "antonSuche"));
    QCOMPARE(RowCount(book, "antonSuche"), 0);
    auto db = OpenFixture(book);
    QCOMPARE(db->OpenTable("antonSuche")->Columns().size(), size_t(20));
    // The signed-in user stays who he was.
    QCOMPARE(App().UserName, QString("norm"));
    QCOMPARE(App().UserLevel, 2);
}

// One call of NewUser goes through four dialogs and four boxes: name exists, confirmation wrong,
// question answered with No, question answered with Yes. Only the last pass creates the account.
void AccountsTest::newUserInputErrorsKeepWhatWasTyped() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book);
    SignIn(book, "admin");

    // Every box takes the next answer: the two input errors, then the two questions.
    for (MsgAnswer answer : {MsgAnswer::Ok, MsgAnswer::Ok, MsgAnswer::No, MsgAnswer::Yes}) {
        Scripted().QueueAnswer(answer);
    }
    TypeNewUser("ADMIN", "x", "x");  // exists, letter case not counting
    OnNextModal([](QWidget* dialog) {
        QCOMPARE(FieldText(dialog, "txtUName"), QString("ADMIN"));
        QCOMPARE(FieldText(dialog, "txtUPassword"), QString("x"));
        // The password field still holds "x" from the first pass, so the "X" typed as confirmation
        // differs from it in case alone.
        SetText(dialog, "txtUName", "Berta");
        SetText(dialog, "txtUVerify", "X");  // confirmation differs in case only
        Click(dialog, "cmdOK");
    });
    OnNextModal([](QWidget* dialog) {
        QCOMPARE(FieldText(dialog, "txtUVerify"), QString("X"));
        // Two empty fields match, so the confirmation check passes and the question about the
        // missing password follows. It is answered with No and the dialog returns.
        SetText(dialog, "txtUPassword", "");
        SetText(dialog, "txtUVerify", "");
        Click(dialog, "cmdOK");
    });
    // Nothing is typed in this pass: the kept name and the empty passwords lead to the same
    // question again, now answered with Yes.
    OnNextModal([](QWidget* dialog) {
        QCOMPARE(FieldText(dialog, "txtUName"), QString("Berta"));
        Click(dialog, "cmdOK");
    });
    NewUser();
    QCOMPARE(PendingModalSteps(), 0);

    const auto& messages = Scripted().messages;
    QCOMPARE(messages.size(), size_t(4));
    QCOMPARE(messages[0].text, QString("Benutzer: ADMIN existiert bereits!"));
    QCOMPARE(messages[0].title, QString("Eingabefehler"));
    QCOMPARE(messages[0].icon, MsgIcon::Critical);
    QCOMPARE(messages[1].text, QString("Paßwort-Bestätigung ist falsch!"));
    QCOMPARE(messages[1].title, QString("Eingabefehler"));
    for (int i : {2, 3}) {
        QCOMPARE(messages[i].text, kEmptyPasswordQuestion);
        QCOMPARE(messages[i].title, QString("Achtung"));
        QCOMPARE(messages[i].buttons, MsgButtons::YesNo);
        QCOMPARE(messages[i].icon, MsgIcon::Question);
        // No is preselected, so a stray Enter does not create an account without a password.
        QCOMPARE(messages[i].defaultButton, MsgAnswer::No);
    }
    const auto berta = FindUser(book, "Berta");
    QVERIFY(berta);
    // A missing password is stored as empty text, not as the hash of an empty text.
    QCOMPARE(berta->password, QString());
    QCOMPARE(StoredUsers(book).size(), size_t(2));
}

void AccountsTest::cancelOrEmptyNameChangesNothing() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, {}, {{"admin", "", 0}, {"anton", "", 3}});
    SignIn(book, "admin");
    // Taken before the dialogs, so that a result table made by mistake shows up as a difference at
    // the end.
    const qint64 tables = TableCount(book);

    OnNextModal([](QWidget* dialog) {
        SetText(dialog, "txtUName", "neu");
        Click(dialog, "cmdAbbrechen");
    });
    NewUser();
    // The passwords differ on purpose. As no message comes, the empty name ends the call before
    // the confirmation is compared.
    TypeNewUser("", "a", "b");
    NewUser();
    OnNextModal([](QWidget* dialog) {
        QCOMPARE(dialog->windowTitle(), QString("Benutzer löschen"));
        SetText(dialog, "txtUName", "anton");
        Click(dialog, "cmdAbbrechen");
    });
    DeleteUser();
    // An empty name ends the deletion as well, without a question or an error box.
    TypeName("");
    DeleteUser();

    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());
    QCOMPARE(StoredUsers(book).size(), size_t(2));
    QCOMPARE(TableCount(book), tables);
}

void AccountsTest::guestMayNotCreateUsers() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, {}, {{"admin", "", 0}, {"gast", "", 3}});
    SignIn(book, "gast");
    // No dialog step is queued: a guest, level 3, gets the message before any dialog opens.
    NewUser();
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(Scripted().messages.size(), size_t(1));
    QCOMPARE(Scripted().messages[0].text,
             QString("Sie sind (als Gast) nicht berechtigt, neue Benutzer anzulegen!"));
    QCOMPARE(Scripted().messages[0].title, QString("Sie haben nur Gastrechte"));
    QCOMPARE(StoredUsers(book).size(), size_t(2));
}

void AccountsTest::nameTooLongIsReportedAndNotStored() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, {{{"Zuname", "Muster"}}});
    SignIn(book, "admin");
    const qint64 tables = TableCount(book);

    // This name has 24 characters and is refused, while its first 14 are accepted in the next
    // test. It holds a quote and an SQL command, so it also shows that the text is not run as SQL.
    const QString name = "a\"; DROP TABLE Daten; --";
    TypeNewUser(name, "", "");
    Scripted().QueueAnswer(MsgAnswer::Yes);     // no password
    Scripted().QueueAnswer(MsgAnswer::Retry);   // the refused name again
    Scripted().QueueAnswer(MsgAnswer::Cancel);  // give up
    // Boxes in order: the password question with Yes, the length error with Retry, the same error
    // with Cancel. Retry repeats the storing with the same name, so it fails again.
    NewUser();
    QCOMPARE(PendingModalSteps(), 0);

    const auto& messages = Scripted().messages;
    QCOMPARE(messages.size(), size_t(3));
    for (int i : {1, 2}) {
        QCOMPARE(messages[i].title, "Fehler:" + Num(qv::kErrTextTooLong));
        QVERIFY(!messages[i].text.isEmpty());
        QCOMPARE(messages[i].buttons, MsgButtons::RetryCancel);
        QCOMPARE(messages[i].icon, MsgIcon::Critical);
    }
    QCOMPARE(StoredUsers(book).size(), size_t(1));
    QCOMPARE(TableCount(book), tables);
    // The one row of Daten is still there, so the DROP TABLE inside the name had no effect.
    QCOMPARE(RowCount(book, "Daten"), 1);
    // Cancel must also give up the row being added. A pending edit would still be open in the
    // shared Users set when the next account is created.
    QVERIFY(!App().UsersSet->EditPending());

    // The book takes new users as before.
    CreateWithoutPassword("anton");
    QVERIFY(FindUser(book, "anton"));
}

void AccountsTest::namesWithQuotesAndSqlWordsComeAndGoAlone() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, {{{"Zuname", "Muster"}}, {{"Zuname", "Beispiel"}}},
             {{"admin", "", 0}, {"Berta", "", 2}});
    SignIn(book, "admin");

    // Cut to 14 characters, the name keeps its quote, semicolon and SQL words but is short enough
    // to be stored.
    const QString sqlName = QString("a\"; DROP TABLE Daten; --").left(14);
    QCOMPARE(sqlName, QString("a\"; DROP TABLE"));
    const QString quoted = "x\" y";
    CreateWithoutPassword(sqlName);
    CreateWithoutPassword(quoted);
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(Scripted().messages.size(), size_t(2));  // the two password questions

    for (const QString& name : {sqlName, quoted}) {
        const auto user = FindUser(book, name);
        QVERIFY2(user, qPrintable(name));
        QCOMPARE(user->level.ToInt(), 3);
        QVERIFY(HasTableExactly(book, name + "Suche"));
    }
    // Six tables: Daten, Users and the result tables of admin, Berta and the two new users. After
    // both deletions four remain.
    QCOMPARE(TableCount(book), 6);

    // The stored name is found although "A" and "drop" are typed in another case, and the result
    // table to remove must be the one of the stored spelling.
    Delete("A\"; drop TABLE");  // other letter case
    Delete(quoted);
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(Scripted().messages.back().title, "Löschen: " + quoted);

    QCOMPARE(StoredUsers(book).size(), size_t(2));
    QVERIFY(!HasTableExactly(book, sqlName + "Suche"));
    QVERIFY(!HasTableExactly(book, quoted + "Suche"));
    // Tables of other users and the data itself must survive, which a wrongly quoted name in the
    // DROP statement could break.
    for (const char* table : {"Daten", "Users", "adminSuche", "BertaSuche"}) {
        QVERIFY2(HasTableExactly(book, table), table);
    }
    QCOMPARE(TableCount(book), 4);
    QCOMPARE(RowCount(book, "Daten"), 2);
}

void AccountsTest::deleteFindsNameInOtherLetterCase() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, {}, {{"admin", "", 0}, {"Ärger", "", 3}, {"anton", "", 3}});
    SignIn(book, "admin");

    // "Ä" and "ä" lie outside ASCII, where SQLite's built-in NOCASE comparison does not fold case,
    // so this name needs a wider comparison than "anton" would.
    Delete("äRGER");
    const auto& messages = Scripted().messages;
    QCOMPARE(messages.size(), size_t(1));
    // The question repeats the name as it was typed, not as it is stored.
    QCOMPARE(messages[0].text, QString("Wollen Sie wirklich den Benutzer (äRGER) löschen?"));
    QCOMPARE(messages[0].title, QString("Löschen: äRGER"));
    QCOMPARE(messages[0].buttons, MsgButtons::YesNo);
    QCOMPARE(messages[0].icon, MsgIcon::Question);
    QCOMPARE(messages[0].defaultButton, MsgAnswer::No);
    QVERIFY(!FindUser(book, "Ärger"));
    // The table goes with the row, though SQL alone would not match "äRGERSuche" to it.
    QVERIFY(!HasTableExactly(book, "ÄrgerSuche"));
    QVERIFY(FindUser(book, "anton"));
    QVERIFY(HasTableExactly(book, "antonSuche"));
}

// Answering No brings the dialog back with an empty field, in contrast to NewUser, which keeps the
// input. The second pass then deletes the user.
void AccountsTest::deleteAnswerNoReturnsWithEmptyField() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book, {}, {{"admin", "", 0}, {"anton", "", 3}});
    SignIn(book, "admin");

    TypeName("anton");
    Scripted().QueueAnswer(MsgAnswer::No);
    OnNextModal([](QWidget* dialog) {
        QCOMPARE(FieldText(dialog, "txtUName"), QString());
        // Enter in the name field acts as "O K".
        auto* field = dialog->findChild<QLineEdit*>("txtUName");
        field->setText("anton");
        // The key goes to the field and not to a button, so this covers the Enter handling of the
        // dialog itself.
        QTest::keyClick(field, Qt::Key_Return);
    });
    Scripted().QueueAnswer(MsgAnswer::Yes);
    DeleteUser();
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(Scripted().messages.size(), size_t(2));
    QVERIFY(!FindUser(book, "anton"));
    QVERIFY(!HasTableExactly(book, "antonSuche"));
}

void AccountsTest::deleteUnknownUser() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    MakeBook(book);
    SignIn(book, "admin");

    TypeName("niemand");
    // After the error box the dialog opens once more for another name; without this step it would
    // wait for input.
    CancelNextModal();
    DeleteUser();
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(Scripted().messages.size(), size_t(1));
    QCOMPARE(Scripted().messages[0].text, QString("Benutzer: niemand existiert nicht!"));
    QCOMPARE(Scripted().messages[0].title, QString("Eingabefehler"));
    QCOMPARE(Scripted().messages[0].icon, MsgIcon::Critical);
}

void AccountsTest::deleteUserWithoutResultTable() {
    // An account whose result table could never be made can still be removed cleanly.
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    // The last value of the "halb" row, false, makes the book without his result table.
    MakeBook(book, {}, {{"admin", "", 0}, {"halb", "", 3, false}});
    SignIn(book, "admin");
    Delete("halb");
    // The missing table is not reported: deleting goes on and the row is removed.
    QCOMPARE(Scripted().messages.size(), size_t(1));  // only the question
    QVERIFY(!FindUser(book, "halb"));
}

void AccountsTest::resultTableThatCannotBeMadeKeepsTheAccount() {
    TestEnv env;
    const QString book = env.Path(BookFile("a"));
    // MakeBook gives "rest" both a row and a result table. Deleting only the row below leaves the
    // table, whose name then blocks a new one.
    MakeBook(book, {}, {{"admin", "", 0}, {"rest", "", 3}});
    {
        // A result table left behind without its account.
        auto db = OpenFixture(book);
        // The inner block closes this connection before the book is opened for the sign-in.
        db->ExecuteSql("DELETE FROM Users WHERE Name = ?1", {std::string("rest")});
    }
    SignIn(book, "admin");
    TypeNewUser("rest", "", "");
    Scripted().QueueAnswer(MsgAnswer::Yes);
    // Cancel answers the box about the failed table. The account row was stored before that and is
    // not taken back.
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    NewUser();
    QCOMPARE(PendingModalSteps(), 0);
    // The question, then the failed table; the cancel left both as they are.
    const auto& messages = Scripted().messages;
    QCOMPARE(messages.size(), size_t(2));
    // One blank after the colon: the sign place of the number.
    QVERIFY(QRegularExpression("^I/O Fehler: \\d+$").match(messages[1].title).hasMatch());
    QCOMPARE(messages[1].buttons, MsgButtons::RetryCancel);
    QVERIFY(FindUser(book, "rest"));

    Scripted().QueueAnswer(MsgAnswer::Cancel);
    // Called directly, the function reports the same conflict and returns false after Cancel. For
    // "neu" it succeeds although Users has no such row, so it does not depend on the account.
    QVERIFY(!CreateResultTable("rest"));
    QVERIFY(CreateResultTable("neu"));
    QVERIFY(HasTableExactly(book, "neuSuche"));
}

void AccountsTest::noBookDoesNothing() {
    TestEnv env;
    NewUser();
    DeleteUser();
    // Without a book it returns false and shows no box, unlike the failure on an existing table.
    QVERIFY(!CreateResultTable("x"));
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());
}

QV_MAIN_BOTH_ENGINES(AccountsTest)
#include "accounts_test.moc"
