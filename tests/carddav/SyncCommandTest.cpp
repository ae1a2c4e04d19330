// quorvane-sync as cron runs it: a process of its own on a real book file, passwords on
// standard input, one German line and an exit code.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QUuid>
#include <filesystem>
#include <fstream>

#include "CardDavTestSupport.h"
#include "carddav/SyncEngine.h"
#include "storage/BookSchema.h"
#include "storage/Passwords.h"
#include "storage/Settings.h"

namespace qv::carddav {
namespace {

namespace fs = std::filesystem;
using test::TheServer;

// code is the exit code, or -1 if the process did not end normally; no real exit code is negative,
// so a crash cannot pass for an expected one.
struct Outcome {
    int code = -1;
    QString out, err;
};

// Returns without waiting for the program to end, so a test can start a second one before it
// collects the first. The caller owns the process and hands it to Finish, which deletes it.
QProcess* Start(const QStringList& args, const QByteArray& input) {
    auto* p = new QProcess;
    // No desktop password store in the tests: the password comes on standard input.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed from a copy of the environment; the test process keeps its own.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(QV_SYNC), args);
    p->write(input);
    // QProcess still delivers what was written before it closes the channel. With empty input the
    // program meets the end of its standard input at once instead of waiting for a line.
    p->closeWriteChannel();
    return p;
}

Outcome Finish(QProcess* p) {
    Outcome r;
    // A timeout after 60 seconds marks the test as failed but does not leave the function, so the
    // output is still collected and the process deleted.
    EXPECT_TRUE(p->waitForFinished(60000));
    r.code = p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -1;
    r.out = QString::fromUtf8(p->readAllStandardOutput());
    r.err = QString::fromUtf8(p->readAllStandardError());
    delete p;
    return r;
}

Outcome Sync(const QStringList& args, const QByteArray& input = {}) {
    return Finish(Start(args, input));
}

// Each test gets its own folder, book file and server address book, so links, locks and cards of
// one test cannot reach another. The book holds three users of different levels and 20 addresses.
class SyncCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP leaves SetUp at once, before dir_ is set; TearDown runs all the same.
        if (TheServer().state.empty()) GTEST_SKIP() << "QV_DAV_STATE fehlt (ctest-Fixture)";
        // The command's passwords are the point here: a server that asks for one.
        if (!test::ChecksLogin()) GTEST_SKIP() << "Server ohne Anmeldung";
        dir_ = fs::temp_directory_path() /
               ("qv-sync-cmd-" + QUuid::createUuid().toString(QUuid::Id128).toStdString());
        fs::create_directories(dir_);
        book_ = (dir_ / "Buch.MDB").string();
        // The program's own settings: the default book password, as the command opens it.
        const std::string password = ProgramSettings{}.BookDbPassword;
        CreateBookFile(book_, password);
        auto db = Database::OpenDatabase(book_, password);
        // One user for each outcome of the rights check: admin and norma can link, gast is
        // refused. The table holds the hash, while the tests pass the plain password on standard
        // input.
        for (auto [name, pw, level] : {std::tuple{"admin", "adminpw", kLevelAdministrator},
                                       std::tuple{"norma", "normapw", kLevelNormalbenutzer},
                                       std::tuple{"gast", "gastpw", kLevelGast}}) {
            db->ExecuteSql(
                "INSERT INTO \"Users\" (\"Name\", \"Password\", \"Level\") VALUES "
                "(?1, ?2, ?3)",
                {name, HashPassword(pw), level});
        }
        // Name0 to Name19: the 20 that the first sync must report as sent and CardCount must find
        // afterwards.
        for (int i = 0; i < 20; ++i)
            db->ExecuteSql(
                "INSERT INTO \"Daten\" (\"Zuname\", \"Vorname\", \"Geschlecht\", "
                "\"Ort\") VALUES (?1, 'Vera', 1, 'Linz')",
                {"Name" + std::to_string(i)});
        addressBook_ = test::NewAddressBook();
    }
    void TearDown() override {
        // After a skipped SetUp dir_ is empty and there is nothing to remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    QString Book() const { return QString::fromStdString(book_); }
    // The three lines linking reads, in this order: CardDAV password, book user, that user's
    // password. For gast this gives the server's password, then "gast", then "gastpw".
    QByteArray Input(const char* user, const char* password) const {
        return (TheServer().password + u'\n' + QString::fromUtf8(user) + u'\n' +
                QString::fromUtf8(password) + u'\n')
            .toUtf8();
    }
    Outcome Link(const char* user, const char* password) {
        return Sync(
            {QStringLiteral("verknuepfen"), Book(), addressBook_.toString(), TheServer().user},
            Input(user, password));
    }
    // A sync gets only this one line; the book user is already stored in the link.
    QByteArray DavPassword() const { return (TheServer().password + u'\n').toUtf8(); }

    fs::path dir_;
    std::string book_;
    QUrl addressBook_;
};

TEST_F(SyncCommandTest, LinkNeedsABookUserWhoMayImportAndNeverAPasswordOnTheCommandLine) {
    struct Case {
        const char* what;
        QByteArray input;
        int code;
        const char* words;
    };
    // The book user and password are valid here, so only the CardDAV password can cause the
    // refusal.
    const QByteArray wrongDav = "falsch\nadmin\nadminpw\n";
    // Each case spoils one thing. An unknown user and a wrong book password share code and words,
    // so the answer does not tell which names exist. The guest's passwords are both right, which
    // leaves the missing right as the only reason for code 4.
    const std::vector<Case> cases = {
        {"Gast", Input("gast", "gastpw"), 4, "darf nicht importieren"},
        {"falsches Buchpaßwort", Input("norma", "falsch"), 3, "Paßwort des Adreßbuchs ist falsch"},
        {"unbekannter Benutzer", Input("niemand", "x"), 3, "Paßwort des Adreßbuchs ist falsch"},
        {"falsches CardDAV-Paßwort", wrongDav, 3, "Benutzername oder Paßwort ist falsch"},
        {"nichts auf der Standardeingabe", {}, 2, "Standardeingabe fehlen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r =
            Sync({QStringLiteral("verknuepfen"), Book(), addressBook_.toString(), TheServer().user},
                 c.input);
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.words))) << r.err.toStdString();
        // Nothing linked: the book opens exactly as before.
        auto db = Database::OpenDatabase(book_, ProgramSettings{}.BookDbPassword);
        // The missing table stands for the missing link: a refused attempt must not even create
        // it.
        EXPECT_FALSE(db->HasTable(kTableCardDav));
    }
    // Code 2 also stands for missing input, so the words have to tell the two apart.
    const Outcome notLinked = Sync({Book()}, DavPassword());
    EXPECT_EQ(notLinked.code, 2);
    EXPECT_TRUE(notLinked.err.contains(QStringLiteral("mit keinem CardDAV-Adreßbuch verknüpft")))
        << notLinked.err.toStdString();

    // A normal user is enough for linking; it does not take the administrator.
    const Outcome linked = Link("norma", "normapw");
    ASSERT_EQ(linked.code, 0) << linked.err.toStdString();
    EXPECT_TRUE(linked.out.contains(QStringLiteral("verknüpft"))) << linked.out.toStdString();
    // In the query below, coalesce matters: one NULL column would make the joined text NULL, and
    // the row would drop out of the count without having been searched.
    auto db = Database::OpenDatabase(book_, ProgramSettings{}.BookDbPassword);
    // The CardDAV password stays out of the book.
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM \"CardDav\" WHERE instr(coalesce(\"Url\", '') "
                           "|| coalesce(\"Benutzer\", '') || coalesce(\"Buchbenutzer\", ''), ?1)",
                           {TheServer().password.toStdString()}),
              0);
    // Asserted first, since the next line dereferences the result.
    ASSERT_TRUE(ReadLink(*db));
    EXPECT_EQ(ReadLink(*db)->bookUser, QStringLiteral("norma"));
}

// A server book whose users sign in to the server needs a book user's own password at every
// sync, which cron has no safe place for: refused with a German line, linking and syncing.
TEST_F(SyncCommandTest, ABookWhoseUsersSignInToTheServerIsSyncedInTheProgramOnly) {
    const std::string link = (dir_ / "Gesichert.QVS").string();
    {
        // The inner block closes the file, so its text is on disk before the first process reads
        // it. Nothing is created at the host path: the refusal has to come without a server being
        // reached.
        std::ofstream out(link);
        out << "host = " << (dir_ / "kein-server").string() << "\nschema = buch\nguarded = yes\n";
    }
    const QString path = QString::fromStdString(link);
    for (const Outcome& r :
         {Sync({QStringLiteral("verknuepfen"), path, addressBook_.toString(), TheServer().user},
               Input("norma", "normapw")),
          Sync({path}, DavPassword())}) {
        // Linking and syncing must end alike, with code 6, although they get different arguments
        // and input.
        EXPECT_EQ(r.code, 6) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("Bitte im Programm abgleichen")))
            << r.err.toStdString();
    }
}

TEST_F(SyncCommandTest, SyncReportsOneLineAndAnExitCode) {
    ASSERT_EQ(Link("admin", "adminpw").code, 0);
    // No input and no desktop password store, as Start takes away its bus address: there is no
    // source left for the password.
    const Outcome noPassword = Sync({Book()});
    EXPECT_EQ(noPassword.code, 3);
    EXPECT_TRUE(noPassword.err.contains(QStringLiteral("Kein CardDAV-Paßwort")))
        << noPassword.err.toStdString();

    const Outcome first = Sync({Book()}, DavPassword());
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_TRUE(
        first.out.contains(QStringLiteral("0 Adressen geholt, 20 gesendet, 0 gelöscht, "
                                          "0 Konflikte")))
        << first.out.toStdString();
    // Exactly one line break, so cron's mail stays a single line.
    EXPECT_EQ(first.out.count(u'\n'), 1);

    // An earlier successful sync does not help: the password given now is what counts.
    const Outcome wrong = Sync({Book()}, "falsch\n");
    EXPECT_EQ(wrong.code, 3);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("Paßwort ist falsch")))
        << wrong.err.toStdString();

    // The user who set the link up lost the right to import: the link no longer holds.
    {
        auto db = Database::OpenDatabase(book_, ProgramSettings{}.BookDbPassword);
        // The link itself stays as it was; only the user's level changes. The refusal below
        // therefore shows that the right is looked up again at each sync, not just when linking.
        db->ExecuteSql("UPDATE \"Users\" SET \"Level\" = 3 WHERE \"Name\" = 'admin'");
    }
    const Outcome refused = Sync({Book()}, DavPassword());
    EXPECT_EQ(refused.code, 4);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("darf nicht mehr importieren")))
        << refused.err.toStdString();
}

TEST_F(SyncCommandTest, TwoProcessesOnOneBookNeverSendACardTwice) {
    ASSERT_EQ(Link("admin", "adminpw").code, 0);
    // Another program holds the sync: this one says so and changes nothing.
    {
        auto db = Database::OpenDatabase(book_, ProgramSettings{}.BookDbPassword);
        // Sets the lock by hand under a foreign name. SperreSeit gets the current UTC time in ISO
        // form, so the lock looks freshly taken.
        db->ExecuteSql("UPDATE \"CardDav\" SET \"Sperre\" = 'anderes', \"SperreSeit\" = ?1",
                       {QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString()});
        const Outcome busy = Sync({Book()}, DavPassword());
        EXPECT_EQ(busy.code, 7);
        EXPECT_TRUE(busy.err.contains(QStringLiteral("gerade von einem anderen Programm")))
            << busy.err.toStdString();
        // Asks the server itself, so a card sent in spite of the reported refusal would show.
        EXPECT_EQ(test::CardCount(addressBook_), 0u);
        // Frees the lock again; otherwise the two processes below would meet it instead of each
        // other.
        db->ExecuteSql("UPDATE \"CardDav\" SET \"Sperre\" = NULL");
    }
    // Both are started before either is collected with Finish.
    QProcess* a = Start({Book()}, DavPassword());
    QProcess* b = Start({Book()}, DavPassword());
    const Outcome ra = Finish(a), rb = Finish(b);
    // Each either did the work or saw the other at it; never both at once.
    for (const Outcome& r : {ra, rb})
        EXPECT_TRUE(r.code == 0 || r.code == 7) << r.code << " " << r.err.toStdString();
    // Two refusals would pass the loop above, yet nobody would have done the work.
    EXPECT_TRUE(ra.code == 0 || rb.code == 0);
    // 20 and not 40: each address reached the server once, whichever process sent it.
    EXPECT_EQ(test::CardCount(addressBook_), 20u);
    // A further sync has nothing left to send, so the successful run also recorded in the book
    // what it had sent.
    const Outcome again = Sync({Book()}, DavPassword());
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("0 Adressen geholt, 0 gesendet")))
        << again.out.toStdString();
    EXPECT_EQ(test::CardCount(addressBook_), 20u);
}

}  // namespace
}  // namespace qv::carddav
