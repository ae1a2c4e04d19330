// A book on the test server, opened through its link file with the real commands: sign-in,
// caption, browsing order, a search into the result table, and the failures of a link file
// or an unreachable server.
#include "storage/server/ServerBook.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest>

#include "app/App.h"
#include "books/Books.h"
#include "records/Records.h"
#include "search/Search.h"
#include "search/SearchWindows.h"
#include "shell/AppState.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"
#include "storage/Passwords.h"
#include "storage/server/ServerRoles.h"
#include "support/GuardedBook.h"
#include "support/TestSupport.h"
#include "system/System.h"
#include "users/Users.h"

namespace {

void WriteText(const QString& path, const std::string& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// A server book with these addresses and users (made as a book file, then copied up), and
// its link file. The schema is dropped when the object goes.
struct ServerBook {
    qv::ServerLink link;
    QString linkFile;
    ~ServerBook() {
        try {
            qv::ServerLink admin = link;
            admin.schema = "public";
            qv::PgDatabase::Connect(admin)->ExecuteSql(
                "DROP SCHEMA IF EXISTS " + qv::QuoteIdentifier(link.schema) + " CASCADE");
        } catch (...) {
        }
    }
};

const std::vector<FixtureAddress> kAddresses = {
    {{"Zuname", "Zander"}, {"Vorname", "Zoe"}, {"Ort", "Wien"}, {"Geschlecht", 1}},
    {{"Zuname", "adam"}, {"Vorname", "Anna"}, {"Ort", "Graz"}, {"Geschlecht", 1}},
    {{"Zuname", "Müller"}, {"Vorname", "Max"}, {"Ort", "WIEN"}, {"Geschlecht", 0}},
    {{"Zuname", "MÜLLER"}, {"Vorname", "Eva"}, {"Ort", "wien"}, {"Geschlecht", 1}},
};

}  // namespace

class ServerBookTest : public QObject {
    Q_OBJECT
private slots:
    void opensSignsInBrowsesAndSearches();
    void unreachableServerOffersRetryAndStaysClosed();
    void linkFileWithPasswordIsRefused();
    void guardedBookSignsInAndKeepsItsUsersOnTheServer();
    void importStopsAtABadLineInTheMiddleOfABatch_data();
    void importStopsAtABadLineInTheMiddleOfABatch();
};

void ServerBookTest::opensSignsInBrowsesAndSearches() {
    auto link = TestServerLink();
    if (!link) QSKIP("Kein Test-Server (QV_PG_STATE); die Tests starten ihn über ctest.");
    TestEnv env;
    ServerBook book{*link, env.Path("Büro.QVS")};
    {
        const QString file = env.Path("vorlage.MDB");
        MakeBook(file, kAddresses,
                 {{"admin", qv::HashPassword("geheim"), 0, true}, {"hans", "", 2, true}});
        auto from = OpenFixture(file);
        auto to = qv::CreateServerBook(book.link);
        qv::CopyBook(*from, *to);
    }
    WriteText(book.linkFile, qv::FormatLink(book.link));

    Scripted().QueueFile(book.linkFile);
    OnNextModal([](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("frmAnmelden"));
        SetText(dialog, "txtUName", "ADMIN");
        SetText(dialog, "txtUPassword", "geheim");
        Click(dialog, "cmdOK");
    });
    ChooseAndOpenBook();
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY2(Scripted().messages.empty(),
             Scripted().messages.empty() ? "" : qPrintable(Scripted().messages[0].text));
    AppState& app = App();
    QVERIFY(app.BookOpen);
    QCOMPARE(app.UserName, QStringLiteral("admin"));
    QCOMPARE(app.BookTitle, QStringLiteral("Büro.QVS"));
    QVERIFY(MainForm()->windowTitle().contains(QStringLiteral("Büro.QVS")));
    QCOMPARE(app.AddressCount, 4);
    // Surname order of the server's collation: adam, Müller, MÜLLER (as entered), Zander.
    QStringList order;
    for (app.AddressSet->MoveFirst(); !app.AddressSet->AtEnd(); app.AddressSet->MoveNext())
        order << Q(app.AddressSet->GetField("Zuname").ToText());
    QCOMPARE(order, QStringList({"adam", "Müller", "MÜLLER", "Zander"}));

    // "gleich" on Ort finds every spelling of Wien, ordered by surname and first name.
    StartSearch();
    Ctl<QLineEdit>(SearchForm(), "txtOrt")->setText("wien");
    Ctl<QCheckBox>(SearchForm(), "chkOG")->click();
    Scripted().QueueAnswer(MsgAnswer::No);
    Ctl<QPushButton>(SearchForm(), "cmdSuchen")->click();
    QCOMPARE(app.ResultCount, 3);
    QStringList found;
    for (app.ResultSet->MoveFirst(); !app.ResultSet->AtEnd(); app.ResultSet->MoveNext())
        found << Q(app.ResultSet->GetField("Vorname").ToText());
    QCOMPARE(found, QStringList({"Eva", "Max", "Zoe"}));
}

void ServerBookTest::unreachableServerOffersRetryAndStaysClosed() {
    TestEnv env;
    const QString linkFile = env.Path("Weg.QVS");
    WriteText(linkFile, "host = " + S(env.Path("kein-server")) + "\ndbname = x\n");
    Scripted().QueueFile(linkFile);
    Scripted().QueueAnswer(MsgAnswer::Retry);
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    ChooseAndOpenBook();
    QCOMPARE(Scripted().messages.size(), std::size_t(2));  // the retry failed again
    const MessageRequest& m = Scripted().messages[0];
    QVERIFY2(m.text.contains(QStringLiteral("nicht erreichbar")), qPrintable(m.text));
    QCOMPARE(m.title, QStringLiteral("Format-Fehler: ") + Num(qv::kErrServerUnreachable));
    QCOMPARE(m.buttons, MsgButtons::RetryCancel);
    QCOMPARE(m.icon, MsgIcon::Critical);
    QVERIFY(!App().BookOpen);
    QVERIFY(!App().BookDb);
}

void ServerBookTest::linkFileWithPasswordIsRefused() {
    TestEnv env;
    const QString linkFile = env.Path("Kennwort.QVS");
    WriteText(linkFile, "host = localhost\npassword = geheim\n");
    Scripted().QueueFile(linkFile);
    Scripted().QueueAnswer(MsgAnswer::Cancel);
    ChooseAndOpenBook();
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    QVERIFY2(Scripted().messages[0].text.contains(QStringLiteral("Kennwort darf nicht")),
             qPrintable(Scripted().messages[0].text));
    QVERIFY(!App().BookOpen);
}

// The sign-in dialog's name and password are the server's credentials; a refusal reads as on
// a book file, and new users and passwords are made by the server.
void ServerBookTest::guardedBookSignsInAndKeepsItsUsersOnTheServer() {
    auto link = TestServerLink();
    if (!link) QSKIP("Kein Test-Server (QV_PG_STATE); die Tests starten ihn über ctest.");
    TestEnv env;
    GuardedTestBook book(*link, env.Path("Gesichert.QVS"), "geheim");

    Scripted().QueueFile(book.linkFile);
    SignInWith("admin", "falsch");
    Scripted().QueueAnswer(MsgAnswer::Retry);
    SignInWith("ADMIN", "geheim");
    ChooseAndOpenBook();
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    const MessageRequest& refused = Scripted().messages[0];
    QCOMPARE(refused.text, QStringLiteral("Benutzer: admin ist dieser Adreßbuch-Datei nicht "
                                          "bekannt oder falsches Paßwort"));
    QCOMPARE(refused.title, QStringLiteral("Eingabefehler"));
    QCOMPARE(refused.buttons, MsgButtons::RetryCancel);
    AppState& app = App();
    QVERIFY(app.BookOpen);
    QCOMPARE(app.UserName, QStringLiteral("admin"));
    QCOMPARE(app.UserLevel, std::int16_t(0));
    QVERIFY(app.BookDb->ServerKeepsUsers());

    // A new user without a password is refused (the server would never let him in), then
    // made with one: a sign-in of the server with his result table, and no hash in the book.
    OnNextModal([](QWidget* dialog) {
        SetText(dialog, "txtUName", "Hans");
        Click(dialog, "cmdOK");
    });
    OnNextModal([](QWidget* dialog) {
        SetText(dialog, "txtUPassword", "hans-pw");
        SetText(dialog, "txtUVerify", "hans-pw");
        Click(dialog, "cmdOK");
    });
    Scripted().messages.clear();
    NewUser();
    QCOMPARE(PendingModalSteps(), 0);
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    QCOMPARE(Scripted().messages[0].text,
             QStringLiteral("Auf einem Server-Adreßbuch braucht jeder Benutzer ein Paßwort!"));
    QVERIFY(book.ServerTakes("hans", "hans-pw"));
    QVERIFY(!book.ServerTakes("hans", "falsch"));
    QCOMPARE(app.BookDb->QueryInt("SELECT count(*) FROM Users WHERE Name = 'Hans' AND Level = 3 "
                                  "AND Password = ''"),
             1);
    QVERIFY(app.BookDb->HasTable("HansSuche"));

    // Own password: the old one is checked, the new one is the server's.
    OnNextModal([](QWidget* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("frmPasswortAendern"));
        SetText(dialog, "txtUOPassword", "geheim");
        SetText(dialog, "txtUNPassword", "neu-geheim");
        SetText(dialog, "txtUVerify", "neu-geheim");
        Click(dialog, "cmdOK");
    });
    Scripted().messages.clear();
    ChangeOwnPassword();
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(Scripted().messages.empty());
    QVERIFY(book.ServerTakes("admin", "neu-geheim"));
    QVERIFY(!book.ServerTakes("admin", "geheim"));

    // Deleting the user removes his sign-in and his result table.
    OnNextModal([](QWidget* dialog) {
        SetText(dialog, "txtUName", "hans");
        Click(dialog, "cmdOK");
    });
    Scripted().QueueAnswer(MsgAnswer::Yes);
    DeleteUser();
    QCOMPARE(PendingModalSteps(), 0);
    QVERIFY(!book.ServerTakes("hans", "hans-pw"));
    QVERIFY(!app.BookDb->HasTable("HansSuche"));
    QCOMPARE(app.BookDb->QueryInt("SELECT count(*) FROM Users"), 1);
}

void ServerBookTest::importStopsAtABadLineInTheMiddleOfABatch_data() {
    QTest::addColumn<QByteArray>("bad");  // line 1051 of the file; empty: a good one
    QTest::addColumn<int>("retries");
    QTest::addColumn<QString>("expected");  // part of the last message
    QTest::addColumn<int>("stored");
    QTest::newRow("all good") << QByteArray() << 0 << "1061 Adressen wurden mit Erfolg" << 1061;
    QTest::newRow("field too long") << "\"" + QByteArray(51, 'x') + "\";\"Lang\";\"0\"" << 1
                                    << "zu lang für das Feld \"Zuname\"" << 1050;
    QTest::newRow("overlong line")
        << QByteArray(300000, 'x') << 0 << "Zeile 1051 der Import-Datei ist länger" << 1050;
}

// The server gets an import's rows a few hundred at a time; a bad line after the first batch
// still stops the import at that line with its message, and what came before is stored, once
// and in the order of the file.
void ServerBookTest::importStopsAtABadLineInTheMiddleOfABatch() {
    QFETCH(QByteArray, bad);
    QFETCH(int, retries);
    QFETCH(QString, expected);
    QFETCH(int, stored);
    if (!TestServerRuns())
        QSKIP("Kein Test-Server (QV_PG_STATE); die Tests starten ihn über ctest.");
    TestEnv env;
    const QString book = env.Path("Import.QVS");
    MakeBook(book);
    QVERIFY(LoadBook(book));
    QByteArray text;
    for (int i = 1; i <= 1061; ++i) {
        text += i == 1051 && !bad.isEmpty()
                    ? bad
                    : QByteArray("\"Imp") + QByteArray::number(i).rightJustified(4, '0') +
                          "\";\"Vorname\";\"" + QByteArray::number(i % 3) + "\"";
        text += "\r\n";
    }
    const QString in = env.Path("IMPORT.TXT");
    WriteText(in, text.toStdString());
    for (int i = 0; i < retries; ++i) Scripted().QueueAnswer(MsgAnswer::Retry);
    Scripted().QueueAnswer(stored == 1061 ? MsgAnswer::Ok : MsgAnswer::Cancel);
    Scripted().QueueFile(in);
    ImportBook();

    QCOMPARE(Scripted().messages.size(), std::size_t(retries + 1));
    const MessageRequest& last = Scripted().messages.back();
    QVERIFY2(last.text.contains(expected), qPrintable(last.text));
    QVERIFY(!App().BookDb->InTransaction());
    QCOMPARE(App().AddressCount, stored);
    // Another connection sees every stored line once, numbered in the order of the file.
    auto other = OpenFixture(book);
    QCOMPARE(other->QueryInt("SELECT count(*) FROM Daten"), stored);
    QCOMPARE(other->QueryInt("SELECT count(DISTINCT Zuname) FROM Daten"), stored);
    auto rows = other->OpenTable("Daten");
    rows->SetIndex("IZuname");
    std::int64_t previous = 0;
    int n = 0;
    for (rows->MoveFirst(); !rows->AtEnd(); rows->MoveNext()) {
        ++n;
        const std::int64_t id = rows->GetField("IDNo").ToInt();
        QVERIFY(id > previous);
        previous = id;
        QCOMPARE(rows->GetField("Geschlecht").ToInt(), std::int64_t(n % 3));
    }
    QCOMPARE(n, stored);

    // The next import runs as usual.
    Scripted().messages.clear();
    WriteText(in, "\"Danach\";\"Ok\";\"0\"\r\n");
    Scripted().QueueAnswer(MsgAnswer::Ok);
    Scripted().QueueFile(in);
    ImportBook();
    QCOMPARE(Scripted().messages.size(), std::size_t(1));
    QCOMPARE(Scripted().messages[0].text,
             QString(" 1 Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!"));
    QCOMPARE(other->QueryInt("SELECT count(*) FROM Daten"), stored + 1);
}

QTEST_MAIN(ServerBookTest)
#include "serverbook_test.moc"
