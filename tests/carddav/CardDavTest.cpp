// The CardDAV client and the sync engine against a real Radicale (the ctest fixture
// dav_server), on real book files.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "CardDavTestSupport.h"
#include "carddav/CardMerge.h"
#include "carddav/DavClient.h"
#include "carddav/SyncEngine.h"
#include "exchange/ContactMapping.h"
#include "storage/BookSchema.h"
#include "storage/RowReader.h"

namespace qv::carddav {
namespace {

namespace fs = std::filesystem;
// Creating a book file and each later opening of it have to use the same password, so it is kept
// in one place.
constexpr const char* kBookPassword = "carddav-test";

using test::NewAddressBook;
using test::ServerControl;
using test::TheServer;

// Builds a minimal vCard 3.0. Card("a", "Muster", "Hans") gives N:Muster;Hans;;; and FN:Hans
// Muster. Whatever is passed as extra lands directly before END:VCARD, so it must consist of whole
// lines, each with its own CRLF.
QByteArray Card(const QString& uid, const QString& family, const QString& given,
                const QString& extra = {}) {
    return QStringLiteral(
               "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%1\r\nN:%2;%3;;;\r\nFN:%3 %2\r\n%4"
               "END:VCARD\r\n")
        .arg(uid, family, given, extra)
        .toUtf8();
}

// A port of 127.0.0.1 that nobody listens on (taken from a socket closed again).
int FreePort() {
    // Listening without a port number lets the system choose a free one; the socket is closed when
    // probe goes out of scope on return.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// Starts python3 with args and waits until it listens on port.
void StartLocal(QProcess& process, const QStringList& args, int port) {
    process.start(QStringLiteral("python3"), args);
    ASSERT_TRUE(process.waitForStarted());
    // Up to 100 attempts, each waiting at most 100 ms for the connection and then 50 ms, so a
    // server that never comes up fails the test after about 15 seconds at the latest. The fatal
    // checks in here leave only this helper, not the test that called it.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (s.waitForConnected(100)) return;
        QThread::msleep(50);
    }
    FAIL() << "python3 lauscht nicht auf " << port;
}

// Base of all tests that talk to the server. Without a server state from the ctest fixture the
// tests are skipped instead of failing.
class DavTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (TheServer().state.empty()) GTEST_SKIP() << "QV_DAV_STATE fehlt (ctest-Fixture)";
    }
    // An empty password stands for the right one, so a test for a refused login has to pass some
    // non-empty wrong text.
    DavClient Client(const QString& password = {}) {
        return DavClient(TheServer().user, password.isEmpty() ? TheServer().password : password,
                         5000);
    }
};

// Looks only for the two books made here and not for an exact count, so further address books of
// the same user on the server do no harm.
TEST_F(DavTest, DiscoveryFindsTheUsersAddressBooksFromTheServerAddress) {
    const QUrl first = NewAddressBook();
    const QUrl second = NewAddressBook();
    DavClient client = Client();
    std::vector<QUrl> found;
    for (const AddressBookInfo& b : client.Discover(TheServer().base)) found.push_back(b.url);
    EXPECT_NE(std::find(found.begin(), found.end(), first), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), second), found.end());
    // The address book itself is its own answer.
    auto direct = client.Discover(first);
    // Given the URL of an address book instead of the server's address, discovery must return
    // exactly that book, with its display name.
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].url, first);
    EXPECT_EQ(direct[0].name, QStringLiteral("Test"));
}

// Each case provokes one kind of failure and checks two things: the DavFailure value the program
// can branch on, and words of the German text the user gets to see. The servers for the cases are
// started first, then the table is run through in one loop.
TEST_F(DavTest, FailuresAreToldInGerman) {
    const QUrl book = NewAddressBook();
    // The calls capture the URLs, clients and token by reference and run only in the loop below,
    // so all of these must be declared before the table and stay alive until the loop is done.
    struct Case {
        const char* what;
        std::function<void()> call;
        DavFailure failure;
        const char* words;
    };
    DavClient wrong = Client(QStringLiteral("falsch"));
    DavClient right = Client();
    // Same host and scheme as the real server, but a port without a listener, so that the
    // connection itself is refused.
    QUrl closed = TheServer().base;
    closed.setPort(FreePort());
    // A web server that knows nothing of WebDAV.
    QTemporaryDir webRoot;
    // Takes scheme and host from the address above; only the port is its own. The web server
    // started on it serves the temporary directory.
    QUrl plainWeb = closed;
    plainWeb.setPort(FreePort());
    QProcess web;
    StartLocal(web,
               {QStringLiteral("-m"), QStringLiteral("http.server"),
                QString::number(plainWeb.port()), QStringLiteral("--bind"),
                QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), webRoot.path()},
               plainWeb.port());
    // A server whose certificate no one vouches for.
    const QString cert = webRoot.filePath(QStringLiteral("cert.pem"));
    const QString key = webRoot.filePath(QStringLiteral("key.pem"));
    // Makes a self-signed certificate valid for one day. The option -nodes leaves the key
    // unencrypted; otherwise Python would have to ask for a passphrase when loading it.
    ASSERT_EQ(QProcess::execute(
                  QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                   key, QStringLiteral("-out"), cert, QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"), QStringLiteral("1")}),
              0);
    QUrl selfSigned(QStringLiteral("https://127.0.0.1/"));
    selfSigned.setPort(FreePort());
    QProcess tls;
    // With python3 -c the first argument after the program text is sys.argv[1]: the port, then the
    // certificate, then the key. StartLocal only opens a TCP connection to see whether the server
    // listens, so it needs no TLS of its own.
    StartLocal(tls,
               {QStringLiteral("-c"),
                QStringLiteral("import http.server, ssl, sys\n"
                               "s = http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), "
                               "http.server.SimpleHTTPRequestHandler)\n"
                               "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                               "c.load_cert_chain(sys.argv[2], sys.argv[3])\n"
                               "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
                               "s.serve_forever()\n"),
                QString::number(selfSigned.port()), cert, key},
               selfSigned.port());
    // ListCards wants a place for its sync token; the value plays no part in these cases.
    QString token;
    const std::vector<Case> cases = {
        {"falsches Paßwort", [&] { wrong.ListCards(book, token); }, DavFailure::Login,
         "Benutzername oder Paßwort ist falsch"},
        {"kein Server", [&] { right.ListCards(closed, token); }, DavFailure::Unreachable,
         "nicht erreichbar"},
        {"fremdes Zertifikat", [&] { right.Discover(selfSigned); }, DavFailure::Certificate,
         "nicht vertrauenswürdig"},
        {"kein Adreßbuch", [&] { right.ListCards(TheServer().base, token); },
         DavFailure::NotAddressBook, "kein CardDAV-Adreßbuch"},
        {"nichts zu finden", [&] { right.Discover(plainWeb); }, DavFailure::NotAddressBook,
         "kein CardDAV-Adreßbuch gefunden"},
        {"keine vCard", [&] { right.Put(book, QStringLiteral("x.vcf"), "kein vcard", {}); },
         DavFailure::Refused, "lehnt ab"},
    };
    for (const Case& c : cases) {
        // A server set up without a login check would accept the wrong password, so there is no
        // failure to expect from it.
        if (c.failure == DavFailure::Login && !test::ChecksLogin()) continue;
        // Xandikos stores any text as a card.
        if (c.failure == DavFailure::Refused && test::Kind() == "xandikos") continue;
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // Reached only when the call returned normally. That is an error of its own, since the
            // checks in the handler would then be passed over silently.
            ADD_FAILURE() << c.what << ": kein Fehler";
        } catch (const DavError& e) {
            EXPECT_EQ(e.Failure(), c.failure) << c.what << ": " << e.Text().toStdString();
            EXPECT_TRUE(e.Text().contains(QString::fromUtf8(c.words)))
                << c.what << ": " << e.Text().toStdString();
        }
    }
    // The checks in the loop are non-fatal, so a failed case still gets here and both helper
    // servers are ended and waited for.
    for (QProcess* p : {&web, &tls}) {
        p->kill();
        p->waitForFinished();
    }
}

// Follows one card through its versions: created as etag1, changed to etag2, then attacked by
// writes that still name etag1. An empty etag in Put means that the card must not exist yet. The
// second half checks that the token of a listing yields just what happened after it.
TEST_F(DavTest, WritesHoldOnlyForTheVersionTheyWereMadeFor) {
    const QUrl book = NewAddressBook();
    DavClient client = Client();
    const QString href = book.path() + QStringLiteral("a.vcf");
    const QString etag1 = client.Put(book, href, Card("a", "Muster", "Hans"), {});
    // Must not go on with an empty etag: the later writes that pass etag1 would then ask for a new
    // card instead of a change to a known version.
    ASSERT_FALSE(etag1.isEmpty());
    // A second create of the same card and a change of an old version are refused.
    EXPECT_THROW(client.Put(book, href, Card("a", "Muster", "Hans"), {}), DavError);
    const QString etag2 = client.Put(book, href, Card("a", "Muster", "Hanna"), etag1);
    EXPECT_NE(etag1, etag2);
    // Caught by hand and not with EXPECT_THROW, because the kind of failure matters: a version
    // conflict has to be distinguishable from other refusals.
    try {
        client.Put(book, href, Card("a", "Muster", "Alt"), etag1);
        ADD_FAILURE() << "alte Version überschrieben";
    } catch (const DavError& e) {
        EXPECT_EQ(e.Failure(), DavFailure::Precondition);
    }
    // Deleting is bound to the version as well. That the card survived shows in the listing below,
    // which still has one card with etag2.
    EXPECT_THROW(client.Remove(book, href, etag1), DavError);

    QString token;
    // Besides the cards the listing fills in the token, the point from which ChangesSince reports
    // later.
    auto cards = client.ListCards(book, token);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].etag, etag2);
    ASSERT_FALSE(token.isEmpty());
    auto fetched = client.Fetch(book, {href});
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_TRUE(fetched[0].vcard.contains("Hanna"));

    // After the token was taken, b is created and a is removed. So exactly one changed and one
    // removed card must be reported, and the earlier edit from Hans to Hanna must not appear.
    client.Put(book, book.path() + QStringLiteral("b.vcf"), Card("b", "Beispiel", "Eva"), {});
    client.Remove(book, href, etag2);
    Changes changes = client.ChangesSince(book, token);
    ASSERT_EQ(changes.changed.size(), 1u);
    EXPECT_TRUE(changes.changed[0].href.endsWith(QStringLiteral("b.vcf")));
    ASSERT_EQ(changes.removed.size(), 1u);
    EXPECT_EQ(changes.removed[0], href);
    // The answer carries a new token for the next question; the old one would report the same
    // changes again.
    EXPECT_NE(changes.token, token);
    try {
        // A token the server does not know must be told apart by its own failure value, so that a
        // caller can fall back to a full listing.
        client.ChangesSince(book, QStringLiteral("http://radicale.org/ns/sync/unbekannt"));
        ADD_FAILURE() << "unbekannter Stand angenommen";
    } catch (const DavError& e) {
        EXPECT_EQ(e.Failure(), DavFailure::SyncToken);
    }
}

// ---- the sync engine ------------------------------------------------------------------------

AddressRow Row(const char* zuname, const char* vorname, int gender, const char* ort,
               const char* email = "", const char* hinweis = "") {
    // All columns begin as empty text and not as null, so Add can write every column of the row.
    // The ID is null because the database assigns it.
    AddressRow row(kColCount, Value(std::string()));
    row[kColIDNo] = nullptr;
    row[kColZuname] = zuname;
    row[kColVorname] = vorname;
    row[kColGeschlecht] = gender;
    row[kColOrt] = ort;
    row[kColEMail] = email;
    row[kColHinweis] = hinweis;
    return row;
}

// Every test gets a temporary directory and a new address book of its own. All books a test makes
// are linked to that one address book, which is how two books can exchange records through the
// server.
class SyncTest : public DavTest {
protected:
    void SetUp() override {
        DavTest::SetUp();
        // GTEST_SKIP in the base class returns only from the base's SetUp. Without this check the
        // lines below would ask a server that is not there for an address book.
        if (IsSkipped()) return;
        // The random part of the name keeps test runs going on at the same time out of each
        // other's directories.
        dir_ = fs::temp_directory_path() /
               ("qv-sync-" + QUuid::createUuid().toString(QUuid::Id128).toStdString());
        fs::create_directories(dir_);
        book_ = NewAddressBook();
    }
    void TearDown() override {
        // Runs after a skipped SetUp too; dir_ is still empty then and there is nothing to remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // Creates the file, opens it and links it to the address book of this test. A second call with
    // another name gives a second, empty book on the same cards.
    std::unique_ptr<Database> NewBook(const std::string& name) {
        const std::string path = (dir_ / name).string();
        CreateBookFile(path, kBookPassword);
        auto db = Database::OpenDatabase(path, kBookPassword);
        LinkBook(*db, {book_, TheServer().user, QStringLiteral("admin")});
        return db;
    }
    // Opens an additional connection to a file made by NewBook. It does not link again; the link
    // has to come from the file.
    std::unique_ptr<Database> Reopen(const std::string& name) {
        return Database::OpenDatabase((dir_ / name).string(), kBookPassword);
    }
    // Inserts through a table cursor as a new record and returns the ID the database gave it. The
    // ID column is left out for that reason.
    static std::int64_t Add(Database& db, const AddressRow& row) {
        auto cursor = db.OpenTable(kTableDaten);
        cursor->AddNew();
        for (const ColumnDef& c : kAddressColumns)
            if (c.col != kColIDNo) cursor->SetField(c.name, row[c.col]);
        cursor->Update();
        return db.LastInsertedId();
    }
    // Changes a single column with plain SQL. Nothing here tells the sync engine about it, so the
    // next Sync has to find the change by itself.
    static void Change(Database& db, std::int64_t id, Col col, const Value& value) {
        db.ExecuteSql("UPDATE " + QuoteIdentifier(kTableDaten) + " SET " +
                          QuoteIdentifier(ColumnName(col)) + " = ?1 WHERE " +
                          QuoteIdentifier("IDNo") + " = ?2",
                      {value, id});
    }
    static std::vector<AddressRow> Rows(Database& db) {
        std::vector<AddressRow> rows;
        auto cursor = db.OpenTable(kTableDaten);
        auto reader = cursor->ReadAll(AddressColumns());
        while (reader->Next()) {
            AddressRow row(kColCount);
            for (int i = 0; i < static_cast<int>(kColCount); ++i) row[i] = reader->Field(i);
            rows.push_back(row);
        }
        // Sorted by Zuname so that tests can address rows by position: Beispiel comes before
        // Muster, and a firm without a surname comes first.
        std::sort(rows.begin(), rows.end(), [](const AddressRow& a, const AddressRow& b) {
            return TextOf(a, kColZuname) < TextOf(b, kColZuname);
        });
        return rows;
    }
    static std::string Text(const AddressRow& row, Col c) { return TextOf(row, c); }
    // The book as readable lines, for comparisons that show what differs.
    static std::vector<std::string> Lines(Database& db) {
        std::vector<std::string> lines;
        for (const AddressRow& row : Rows(db)) {
            std::string line;
            // Each value is followed by a bar, the ID included. A field in the middle of a line
            // thus stands between two bars and can be searched for as a whole, for instance as
            // |Bern|.
            for (const Value& v : row) line += v.ToText() + "|";
            lines.push_back(line);
        }
        return lines;
    }
    // Runs one sync with a fresh client, so nothing is carried over from an earlier one but what
    // the book itself holds. Without ask the keepMine hook stays empty, and no conflict question
    // can be answered.
    SyncSummary Sync(Database& db,
                     std::function<bool(const AddressRow&, const AddressRow&)> ask = {}) {
        DavClient client = Client();
        SyncHooks hooks;
        hooks.keepMine = std::move(ask);
        return SyncBook(db, client, hooks);
    }
    // The server's cards by UID-less content, for changes made "elsewhere".
    std::vector<CardData> ServerCards() {
        // First lists the references, then fetches the contents in one call. The token is dropped,
        // so these looks at the server do not influence what the book's next sync sees.
        DavClient client = Client();
        QString token;
        std::vector<QString> hrefs;
        for (const CardRef& r : client.ListCards(book_, token)) hrefs.push_back(r.href);
        return client.Fetch(book_, hrefs);
    }
    // Plays another client: takes the first card containing zuname, replaces the text and writes
    // it back under the etag just read. If from does not occur in the card, it is written back
    // unchanged without a failure, so the text must match the server's current state.
    void ChangeOnServer(const char* zuname, const QByteArray& from, const QByteArray& to) {
        DavClient client = Client();
        for (CardData& card : ServerCards()) {
            if (!card.vcard.contains(zuname)) continue;
            client.Put(book_, card.href, QByteArray(card.vcard).replace(from, to), card.etag);
            return;
        }
        ADD_FAILURE() << "keine Karte " << zuname;
    }
    // Removes the first card containing zuname, again under its current etag. A name that is not
    // found fails the test, since the steps after it would otherwise check the wrong situation.
    void DeleteOnServer(const char* zuname) {
        DavClient client = Client();
        for (CardData& card : ServerCards())
            if (card.vcard.contains(zuname)) return client.Remove(book_, card.href, card.etag);
        ADD_FAILURE() << "keine Karte " << zuname;
    }

    // Stays empty when the test is skipped; TearDown relies on that.
    fs::path dir_;
    QUrl book_;
};

// A round trip through the server: three records go out, a second sync must be idle, and an empty
// book then receives all three. Comparing the two books column by column shows any value lost on
// the way into or out of a vCard.
TEST_F(SyncTest, AFullBookGoesToTheServerAndBackIntoAnEmptyBookColumnForColumn) {
    auto db = NewBook("voll.MDB");
    // The firm has no personal name, and its note contains a line break, a semicolon and a comma.
    // These characters have a meaning of their own in a vCard and must be escaped and restored.
    AddressRow firm = Row("", "", kGenderFirm, "Wien", "info@firma.at", "Zwei\nZeilen; mit ,");
    firm[kColFirma] = "Huber & Söhne GmbH";
    firm[kColAbteilung] = "Einkauf";
    firm[kColStrasse] = "Ringstraße 1";
    firm[kColPLZ] = "A-1010";
    firm[kColTelefonDienst] = "+43 1 234";
    firm[kColTelefonPrivat] = "+43 1 999";
    firm[kColFax] = "+43 1 235";
    firm[kColURL] = "https://huber.example";
    AddressRow person = Row("Müller", "Jürgen", kGenderMale, "Köln", "jm@example.de");
    person[kColTitel] = "Dr.";
    person[kColPosition] = "Leiter";
    person[kColKennung] = "Kunde";
    person[kColTelefonPrivat] = "0221 1";
    person[kColLand] = "Deutschland";
    AddressRow woman = Row("Weiß", "Anna", kGenderFemale, "Graz");
    for (const AddressRow& r : {firm, person, woman}) Add(*db, r);

    SyncSummary first = Sync(*db);
    EXPECT_EQ(first.sent, 3);
    EXPECT_EQ(first.fetched, 0);
    EXPECT_EQ(ServerCards().size(), 3u);
    // Nothing changed: nothing travels.
    SyncSummary again = Sync(*db);
    // The sum is zero only if all three counters are, as none of them counts below zero.
    EXPECT_EQ(again.sent + again.fetched + again.deleted, 0) << again.Text().toStdString();

    auto copy = NewBook("kopie.MDB");
    SyncSummary back = Sync(*copy);
    EXPECT_EQ(back.fetched, 3);
    EXPECT_EQ(back.sent, 0);
    const auto a = Rows(*db), b = Rows(*copy);
    ASSERT_EQ(a.size(), b.size());
    // Both lists are sorted by surname (empty, Müller, Weiß), so equal positions hold the same
    // record. The assertion on the sizes before it keeps the index within both lists.
    for (std::size_t i = 0; i < a.size(); ++i)
        for (const ColumnDef& c : kAddressColumns) {
            // IDs are assigned by each book on its own and need not agree. The photo file column
            // is left out of the comparison as well.
            if (c.col == kColIDNo || c.col == kColFotoFile) continue;
            EXPECT_EQ(Text(a[i], c.col), Text(b[i], c.col))
                << c.name << " in " << Text(a[i], kColZuname);
        }
}

TEST_F(SyncTest, ChangesAndDeletionsTravelBothWays) {
    auto here = NewBook("hier.MDB");
    const std::int64_t hans = Add(*here, Row("Muster", "Hans", kGenderMale, "Bern"));
    const std::int64_t eva = Add(*here, Row("Beispiel", "Eva", kGenderFemale, "Basel"));
    Add(*here, Row("Dritter", "Kurt", kGenderMale, "Chur"));
    Add(*here, Row("Vierter", "Uli", kGenderMale, "Zug"));
    // Sets the common state. Only against it can later differences be recognised as a change or a
    // deletion on one side.
    Sync(*here);

    Change(*here, hans, kColOrt, "Luzern");        // changed here
    ChangeOnServer("Beispiel", "Basel", "Aarau");  // changed there
    Change(*here, eva, kColHinweis, "neu");        // ... and here, another field: a conflict
    DeleteOnServer("Dritter");                     // deleted there
    here->ExecuteSql("DELETE FROM \"Daten\" WHERE \"Zuname\" = 'Vierter'");  // deleted here

    // The answer false gives the conflict to the server. Expected are one conflict (Beispiel), one
    // card sent (Muster) and two deletions, one in each direction: Dritter goes from the book,
    // Vierter from the server.
    SyncSummary s = Sync(*here, [](const AddressRow&, const AddressRow&) { return false; });
    const std::string told = s.Text().toStdString();
    EXPECT_EQ(s.conflicts, 1) << told;
    EXPECT_EQ(s.sent, 1) << told;
    EXPECT_EQ(s.deleted, 2) << told;
    const auto rows = Rows(*here);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Text(rows[0], kColOrt), "Aarau");  // No: the server's version
    // A conflict is decided for the whole record. The note written here is gone although the
    // server had changed only the town; fields are not mixed.
    EXPECT_EQ(Text(rows[0], kColHinweis), "");
    EXPECT_EQ(Text(rows[1], kColOrt), "Luzern");
    const auto cards = ServerCards();
    ASSERT_EQ(cards.size(), 2u);
    for (const CardData& c : cards) {
        EXPECT_FALSE(c.vcard.contains("Dritter"));
        EXPECT_FALSE(c.vcard.contains("Vierter"));
        if (c.vcard.contains("Muster")) {
            EXPECT_TRUE(c.vcard.contains("Luzern"));
        }
    }

    // Yes keeps the book's version on both sides.
    Change(*here, eva, kColHinweis, "meins");
    ChangeOnServer("Beispiel", "Aarau", "Thun");
    int asked = 0;
    // The book's row comes first and the server's second. The checks inside make sure that the two
    // are not swapped, which the final result alone would not explain.
    s = Sync(*here, [&](const AddressRow& mine, const AddressRow& theirs) {
        ++asked;
        EXPECT_EQ(Text(mine, kColHinweis), "meins");
        EXPECT_EQ(Text(theirs, kColOrt), "Thun");
        return true;
    });
    // One conflict, one question; asking twice for the same record would show here.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Text(Rows(*here)[0], kColHinweis), "meins");
    for (const CardData& c : ServerCards())
        if (c.vcard.contains("Beispiel")) {
            EXPECT_TRUE(c.vcard.contains("meins"));
        }

    // A second book on the same address book gets the final state.
    auto other = NewBook("dort.MDB");
    Sync(*other);
    const auto there = Rows(*other);
    ASSERT_EQ(there.size(), 2u);
    EXPECT_EQ(Text(there[0], kColHinweis), "meins");
    EXPECT_EQ(Text(there[1], kColOrt), "Luzern");
}

// Both mixed cases at once: Muster is changed here and deleted there, Beispiel is deleted here and
// changed there. In either direction the change wins over the deletion, nobody is asked, and each
// case leaves one note in the summary.
TEST_F(SyncTest, DeletedOnOneSideAndChangedOnTheOtherIsKeptAndReported) {
    auto here = NewBook("hier.MDB");
    const std::int64_t hans = Add(*here, Row("Muster", "Hans", kGenderMale, "Bern"));
    Add(*here, Row("Beispiel", "Eva", kGenderFemale, "Basel"));
    Sync(*here);
    Change(*here, hans, kColOrt, "Luzern");
    DeleteOnServer("Muster");
    here->ExecuteSql("DELETE FROM \"Daten\" WHERE \"Zuname\" = 'Beispiel'");
    ChangeOnServer("Beispiel", "Basel", "Aarau");

    SyncSummary s = Sync(*here);
    EXPECT_EQ(s.notes.size(), 2u) << s.Text().toStdString();
    const auto rows = Rows(*here);
    ASSERT_EQ(rows.size(), 2u);
    // Beispiel has come back into the book with the town set on the server; Muster has kept the
    // town set here and is on the server again.
    EXPECT_EQ(Text(rows[0], kColOrt), "Aarau");
    EXPECT_EQ(Text(rows[1], kColOrt), "Luzern");
    const auto cards = ServerCards();
    ASSERT_EQ(cards.size(), 2u);
    // Settled: the next sync moves nothing.
    s = Sync(*here);
    EXPECT_EQ(s.sent + s.fetched + s.deleted + s.conflicts, 0) << s.Text().toStdString();
}

// Guards data of other programs. The card is put on the server directly, with properties and a
// second e-mail address that the book cannot hold, then read into a book and sent back after a
// change.
TEST_F(SyncTest, PropertiesTheBookHasNoColumnForStayOnTheServer) {
    DavClient client = Client();
    client.Put(book_, book_.path() + QStringLiteral("fremd.vcf"),
               Card("fremd-1", "Fremd", "Otto",
                    "BDAY:1970-01-02\r\nEMAIL;TYPE=work:otto@arbeit.example\r\n"
                    "EMAIL;TYPE=home:otto@privat.example\r\nX-ANDERES-PROGRAMM:bleibt\r\n"
                    "TEL;TYPE=cell:0171 555\r\n"),
               {});
    auto here = NewBook("hier.MDB");
    Sync(*here);
    auto rows = Rows(*here);
    ASSERT_EQ(rows.size(), 1u);
    // The change is what makes the next sync write the card. If that card were built from the
    // book's columns alone, the birthday and the foreign property would be lost here.
    Change(*here, rows[0][kColIDNo].ToInt(), kColOrt, "Hamburg");
    Sync(*here);
    const auto cards = ServerCards();
    ASSERT_EQ(cards.size(), 1u);
    const QByteArray& card = cards[0].vcard;
    EXPECT_TRUE(card.contains("Hamburg")) << card.toStdString();
    for (const char* kept : {"BDAY:1970-01-02", "X-ANDERES-PROGRAMM:bleibt", "UID:fremd-1"})
        EXPECT_TRUE(card.contains(kept)) << kept << "\n" << card.toStdString();
    // Both e-mail addresses: one in the book's column, the other kept as it was.
    EXPECT_TRUE(card.contains("otto@arbeit.example")) << card.toStdString();
    EXPECT_TRUE(card.contains("otto@privat.example")) << card.toStdString();
    // Counting catches what the two checks before it cannot: an address written a second time
    // beside the one kept.
    EXPECT_EQ(card.count("EMAIL"), 2) << card.toStdString();
}

// Six records are in step, four new cards wait on the server and one record is changed here. A
// sync that fails at this point must leave the rows exactly as they were, and the next successful
// one must still do all the work.
TEST_F(SyncTest, AWrongPasswordOrAStoppedServerLeavesTheBookAsItWas) {
    auto here = NewBook("hier.MDB");
    for (int i = 0; i < 6; ++i)
        Add(*here, Row(("Name" + std::to_string(i)).c_str(), "X", kGenderMale, "Ort"));
    Sync(*here);
    DavClient writer = Client();
    for (int i = 0; i < 4; ++i)
        writer.Put(book_, book_.path() + QStringLiteral("neu%1.vcf").arg(i),
                   Card(QStringLiteral("neu%1").arg(i), QStringLiteral("Neu%1").arg(i), "Y"), {});
    const std::int64_t changedHere = Rows(*here)[0][kColIDNo].ToInt();
    Change(*here, changedHere, kColOrt, "Anderswo");
    // Taken after the local change, so the comparisons below also prove that this unsent change is
    // not lost.
    const auto before = Lines(*here);

    if (test::ChecksLogin()) {
        DavClient wrong = Client(QStringLiteral("falsch"));
        EXPECT_THROW(SyncBook(*here, wrong), DavError);
        EXPECT_EQ(Lines(*here), before);
    }

    // The server stops while the book's change is being sent.
    DavClient client = Client();
    SyncHooks hooks;
    bool stopped = false;
    // The hook stops the server at the first progress text containing "gesendet". It depends on
    // that wording: if the text were changed, the server would keep running, the sync would
    // succeed and the test would fail.
    hooks.progress = [&](int, const QString& step) {
        if (!stopped && step.contains(QStringLiteral("gesendet"))) {
            stopped = true;
            ServerControl("halt");
        }
    };
    try {
        SyncBook(*here, client, hooks);
        ADD_FAILURE() << "Abgleich ohne Server gelungen";
    } catch (const DavError& e) {
        // Either failure is right, depending on whether the stopped server refuses the connection
        // or merely stops answering.
        EXPECT_TRUE(e.Failure() == DavFailure::Unreachable || e.Failure() == DavFailure::Timeout)
            << e.Text().toStdString();
    }
    // The server is started again before anything else is checked, because the sync below and the
    // tests after this one need it.
    ServerControl("resume");
    EXPECT_EQ(Lines(*here), before);  // none of the four new cards half taken

    // The failed attempt must not have marked anything as done: the four cards are still fetched
    // and the one change is still sent. Six records and four new ones make ten on both sides.
    SyncSummary s = Sync(*here);
    EXPECT_EQ(s.fetched, 4);
    EXPECT_EQ(s.sent, 1);
    EXPECT_EQ(Rows(*here).size(), 10u);
    EXPECT_EQ(ServerCards().size(), 10u);
}

TEST_F(SyncTest, TwoProgramsSyncingOneBookDoNotRunAtOnce) {
    auto here = NewBook("hier.MDB");
    Add(*here, Row("Muster", "Hans", kGenderMale, "Bern"));
    auto second = Reopen("hier.MDB");  // another program's connection
    DavClient client = Client();
    SyncHooks hooks;
    bool tried = false;
    // The progress hook serves as a moment at which the first sync is certainly still running. The
    // flag limits the attempt to the first call.
    hooks.progress = [&](int, const QString&) {
        if (tried) return;
        tried = true;
        DavClient other = Client();
        // The second sync has to give up at once. If it waited for the first, neither would ever
        // finish, because the first cannot go on before this hook returns.
        EXPECT_THROW(SyncBook(*second, other), SyncBusy);
    };
    SyncBook(*here, client, hooks);
    // Without this check the test would pass even if the hook had never been called and nothing
    // had been tried.
    EXPECT_TRUE(tried);
    // Once the first has finished, the second runs.
    SyncSummary s = Sync(*second);
    // The second connection reads the same file and finds the record already in step, so it
    // neither sends the record again nor fetches it.
    EXPECT_EQ(s.sent + s.fetched, 0);
    EXPECT_EQ(ServerCards().size(), 1u);
}

// Another client on the same address book: vdirsyncer copies it into a folder, khard changes
// one card there, vdirsyncer sends it back; the book's next sync takes exactly that change.
TEST_F(SyncTest, AChangeMadeWithKhardArrivesAndNothingElse) {
    auto here = NewBook("hier.MDB");
    Add(*here, Row("Muster", "Hans", kGenderMale, "Bern", "hans@example.ch", "Notiz"));
    Add(*here, Row("Beispiel", "Eva", kGenderFemale, "Basel"));
    Sync(*here);
    const auto before = Lines(*here);

    const fs::path work = dir_ / "andere";
    fs::create_directories(work / "vdir");
    fs::create_directories(work / "status");
    // The temporary stream is closed at the end of the statement, so each file is complete on disk
    // before a command reads it.
    auto write = [](const fs::path& path, const std::string& text) { std::ofstream(path) << text; };
    write(work / "pw", TheServer().password.toStdString());
    std::string login;
    // The login lines are written only for a server that asks for one. The password is not in the
    // configuration itself; vdirsyncer gets it by running cat on the file written above.
    if (test::ChecksLogin())
        login = "username = \"" + TheServer().user.toStdString() +
                "\"\npassword.fetch = [\"command\", \"cat\", \"" + (work / "pw").string() + "\"]\n";
    write(work / "vdirsyncer.conf",
          "[general]\nstatus_path = \"" + (work / "status").string() +
              "\"\n[pair buch]\na = \"lokal\"\nb = \"server\"\ncollections = null\n"
              "[storage lokal]\ntype = \"filesystem\"\npath = \"" +
              (work / "vdir").string() + "\"\nfileext = \".vcf\"\n[storage server]\n" +
              "type = \"carddav\"\nurl = \"" + book_.toString().toStdString() + "\"\n" + login);
    // Takes the place of the user in the editor: khard starts it with the file to edit as its
    // argument, and it replaces the town there.
    write(work / "edit.sh", "#!/bin/sh\nsed -i 's/Bern/Thun/' \"$1\"\n");
    // The script is started as a program and therefore needs the execute permission, which a newly
    // written file does not have.
    fs::permissions(work / "edit.sh", fs::perms::owner_all);
    write(work / "khard.conf", "[addressbooks]\n[[buch]]\npath = " + (work / "vdir").string() +
                                   "\n[general]\neditor = " + (work / "edit.sh").string() +
                                   "\nmerge_editor = " + (work / "edit.sh").string() +
                                   "\n[contact table]\n");
    // HOME points into the test's directory, so the tools neither read nor change the settings of
    // the user running the tests.
    const std::string env =
        "HOME=" + work.string() + " VDIRSYNCER_CONFIG=" + (work / "vdirsyncer.conf").string() + " ";
    const std::string quiet = " >>" + (work / "log").string() + " 2>&1";
    // Runs one command with its output appended to the log. On a failure the whole log is shown,
    // including the earlier commands, since the cause may lie there.
    auto run = [&](const std::string& command) {
        const int rc = std::system((env + command + quiet).c_str());
        std::ifstream log(work / "log");
        EXPECT_EQ(rc, 0) << command << "\n" << std::string(std::istreambuf_iterator<char>(log), {});
    };
    // The order matters: discover prepares the pair, the first sync copies the cards into the
    // folder, khard edits the copy, and only the second sync brings the edit to the server.
    run("vdirsyncer discover");
    run("vdirsyncer sync");
    run("khard -c " + (work / "khard.conf").string() + " edit -a buch Muster");
    run("vdirsyncer sync");

    SyncSummary s = Sync(*here);
    // One card fetched and none sent: the card of Beispiel, which also passed through the other
    // program's folder, must not count as changed.
    EXPECT_EQ(s.fetched, 1) << s.Text().toStdString();
    EXPECT_EQ(s.sent, 0);
    const auto after = Lines(*here);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0], before[0]);  // Beispiel: untouched
    // Position 1 is Muster, after Beispiel. The expected line is the old one with the six
    // characters |Bern| exchanged, so the ID and every other column must be unchanged: the row was
    // updated and not deleted and inserted anew.
    std::string expected = before[1];
    expected.replace(expected.find("|Bern|"), 6, "|Thun|");
    EXPECT_EQ(after[1], expected);
}

}  // namespace
}  // namespace qv::carddav
