// What only the server engine has: the link file, the translation of statements, the server's
// failures in German, the search pattern on the server, and copying books between engines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "EngineFixture.h"
#include "StorageTestSupport.h"
#include "search/core/Query.h"
#include "storage/BookSchema.h"
#include "storage/file/Pattern.h"
#include "storage/server/ServerBook.h"

namespace qv {
namespace {

using test::Engine;
using test::EngineBox;
using test::ExpectEngineError;

// Exercises the server engine from the text of a link file to whole books copied in both
// directions. The LinkFile and ServerSql tests are pure text work, while the others share the
// fixture ServerTest and its connection to a server book. Several open a second connection to the
// same schema, to hold against a lock, to end the first connection or to see what it stored. Where
// both engines must agree, the same data goes through each and the two results are compared with
// one another.
TEST(LinkFile, ReadsLibpqKeywordsAndRefusesPasswords) {
    struct Case {
        const char* text;
        bool ok;
        const char* words;  // in the error, or the schema when ok
    } cases[] = {
        {"host = db.example.org\nport=5432\ndbname=adressen\nsslmode = verify-full\n", true,
         "public"},
        {"# Büro\nhost=/run/postgresql\n\ndbname='buero'\nschema = Verkauf\n", true, "Verkauf"},
        {"host=x\npassword=geheim\n", false, "Kennwort"},
        {"host=x\nPASSWORD = geheim\n", false, "Kennwort"},
        {"host=x\nfoo=bar\n", false, "\"foo\" ist unbekannt"},
        {"host x\n", false, "Zeile 1"},
        {"# nur ein Kommentar\n", false, "keinen Server"},
        {"host=x\nschema=\n", false, "Schema ist leer"},
    };
    for (const auto& k : cases) {
        if (k.ok) {
            // A link that names no schema gets "public", as the first case shows.
            ServerLink link = ParseLink(k.text, "a.QVS");
            EXPECT_EQ(link.schema, k.words);
            // Written and read again, the link is the same.
            ServerLink again = ParseLink(FormatLink(link), "b.QVS");
            EXPECT_EQ(again.keywords, link.keywords);
            EXPECT_EQ(again.schema, link.schema);
        } else {
            std::string d = ExpectEngineError([&] { ParseLink(k.text, "a.QVS"); }, kErrLinkFile);
            EXPECT_NE(d.find(k.words), std::string::npos) << k.text << " -> " << d;
        }
    }
    // A NUL byte would cut the value where libpq reads it; a control character or an
    // overlong value is refused naming its keyword, in a message of bounded length.
    const std::string hostile[] = {std::string("host=db\0.example.org\n", 21), "host=db\x01x\n",
                                   "sslrootcert=/a\x1b[31m\n",
                                   "host=" + std::string(60000, 'h') + "\n"};
    // The first text is built with its length of 21, because a string made from the literal alone
    // would end at the NUL byte.
    for (const std::string& text : hostile) {
        const std::string d = ExpectEngineError([&] { ParseLink(text, "a.QVS"); }, kErrLinkFile);
        EXPECT_TRUE(d.find("\"host\"") != std::string::npos ||
                    d.find("\"sslrootcert\"") != std::string::npos)
            << d;
        // One of the values is 60000 characters long, so the message cannot be repeating it in
        // full.
        EXPECT_LT(d.size(), 400u);
    }
    // The quotes do not belong to the value, the last line needs no line break, and a database
    // name without a host is accepted.
    EXPECT_EQ(ParseLink("dbname='buero'", "x").keywords.at(0).second, "buero");
    EXPECT_TRUE(IsLinkFileName("/a/Büro.qvs"));
    EXPECT_FALSE(IsLinkFileName("/a/Büro.MDB"));
}

TEST(ServerSql, ParametersAndNamesBecomeTheServersForm) {
    // The keys are in small letters, the values spelled as the tables have them. PostgreSQL folds
    // unquoted names to small letters, so a name such as Daten is only found when it is quoted.
    const std::map<std::string, std::string> names{
        {"daten", "Daten"}, {"idno", "IDNo"}, {"zuname", "Zuname"}, {"straße", "Straße"}};
    // A named parameter gets the next number at its first use and keeps it: :key, :rowid, :key
    // become $1, $2, $1. A bare ? counts on, while ?2 keeps its own number. Text in single quotes
    // and names already quoted stay as they are, and the double colon of a cast does not begin a
    // parameter.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"DELETE FROM Daten WHERE IDNo = ?1", "DELETE FROM \"Daten\" WHERE \"IDNo\" = $1"},
        {"SELECT ? , ?", "SELECT $1 , $2"},
        {"WHERE a = :key AND b > :rowid OR a = :key", "WHERE a = $1 AND b > $2 OR a = $1"},
        {"SELECT 'was ?1 :key daten' FROM \"daten\"", "SELECT 'was ?1 :key daten' FROM \"daten\""},
        {"SELECT x::text, ZUNAME, Straße FROM DATEN",
         "SELECT x::text, \"Zuname\", \"Straße\" FROM \"Daten\""},
        {"SELECT qv_match(Zuname, ?2), count(*)", "SELECT qv_match(\"Zuname\", $2), count(*)"},
        // Only parameters and names change: the rest is the caller's, in the engine's dialect.
        {"SELECT a FROM t WHERE IDNo IS NOT DISTINCT FROM ?1 ORDER BY b COLLATE GENERAL NULLS "
         "FIRST",
         "SELECT a FROM t WHERE \"IDNo\" IS NOT DISTINCT FROM $1 ORDER BY b COLLATE GENERAL NULLS "
         "FIRST"},
    };
    for (const auto& k : cases) EXPECT_EQ(ToServerSql(k.in, names), k.out) << k.in;
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QV_REQUIRE_ENGINE(box);
        db = CreateServerBook(box.Link());
        box.Create().reset();  // the schema goes at the end
    }
    EngineBox box{Engine::Server};
    // Declared after box and so destroyed before it: the connection object is gone by the time the
    // box is.
    std::unique_ptr<PgDatabase> db;
};

TEST_F(ServerTest, FailuresOfTheServerHaveGermanDescriptions) {
    ServerLink nowhere = box.Link();
    // libpq takes a host that begins with a slash for the directory of a Unix socket, so this asks
    // for a server where none listens, without any network.
    nowhere.keywords = {{"host", box.Dir().Dir()}, {"dbname", "qvtest"}, {"user", "qv"}};
    std::string d = ExpectEngineError([&] { PgDatabase::Connect(nowhere); }, kErrServerUnreachable);
    EXPECT_NE(d.find("nicht erreichbar"), std::string::npos) << d;

    ServerLink stranger = box.Link();
    stranger.keywords.emplace_back("user", "niemand");
    // Relies on the third keyword of the box's link being the user. With another order a different
    // keyword would go and the link would name two users.
    stranger.keywords.erase(stranger.keywords.begin() + 2);  // the test user
    d = ExpectEngineError([&] { PgDatabase::Connect(stranger); }, kErrServerLogin);
    EXPECT_NE(d.find("Anmeldung"), std::string::npos) << d;

    ServerLink noSchema = box.Link();
    noSchema.schema = "gibtsnicht";
    // A missing schema has the same error number as an unreachable server; only the schema's name
    // in the message tells them apart.
    d = ExpectEngineError([&] { PgDatabase::Connect(noSchema); }, kErrServerUnreachable);
    EXPECT_NE(d.find("gibtsnicht"), std::string::npos) << d;
}

// Whatever the server says, the sentence the user reads is German; the server's own words may
// follow in brackets only.
void ExpectGermanSentence(const std::string& description) {
    // Without a bracket find returns npos, and substr then takes the whole description as the
    // sentence.
    const std::string sentence = description.substr(0, description.find(" ("));
    for (const char* english : {"ERROR", "error", "denied", "does not", "function", "failed",
                                "invalid", "syntax", "connection", "relation"})
        EXPECT_EQ(sentence.find(english), std::string::npos) << description;
    // A description that consists of the bracket alone leaves nothing to search and would pass the
    // loop above.
    EXPECT_FALSE(sentence.empty());
}

TEST_F(ServerTest, EveryServerFailureReadsAsAGermanSentence) {
    struct Case {
        const char* what;
        int number;
        std::function<void()> provoke;
    };
    auto other = PgDatabase::Connect(box.Link());
    const std::string schema = QuoteIdentifier(box.Link().schema);
    // Roles are shared by all schemas of the server; the process id keeps test runs at the same
    // time from meeting on one name.
    std::string rolePrefix = "qv_schwach_" + std::to_string(::getpid());
    other->ExecuteSql("CREATE ROLE " + rolePrefix + " LOGIN");
    // The cases run in this order on the same two connections, and some leave traces: qv_match
    // stays dropped, the row for the lock test stays stored, and after the lost connection db has
    // to connect again before the last two cases can fail for their own reasons.
    const Case cases[] = {
        {"bad value", kErrMismatch,
         [&] { db->ExecuteSql("INSERT INTO Daten (Geschlecht) VALUES (?1)", {Value("abc")}); }},
        {"missing function", kErrServerSchema,
         [&] {
             other->ExecuteSql("DROP FUNCTION " + schema + ".qv_match(text, text)");
             db->QueryInt("SELECT count(*) FROM Daten WHERE qv_match(Zuname, ?1)", {Value("M*")});
         }},
        {"permission denied", kErrAuth,
         [&] {
             // The role may log in but was granted nothing, so this ends as a matter of rights and
             // not as a failed login like the unknown user above.
             ServerLink weak = box.Link();
             for (auto& [k, v] : weak.keywords)
                 if (k == "user") v = rolePrefix;
             PgDatabase::Connect(weak)->QueryInt("SELECT count(*) FROM " + schema + ".Daten");
         }},
        {"lock timeout", kErrBusy,
         [&] {
             db->ExecuteSql("INSERT INTO Daten (Zuname) VALUES ('a')");
             // The setting belongs to the session of other, which therefore gives up after a tenth
             // of a second instead of waiting for db to end its transaction.
             other->ExecuteSql("SET lock_timeout = '100ms'");
             db->BeginTransaction();
             db->ExecuteSql("UPDATE Daten SET Zuname = 'b'");
             try {
                 other->ExecuteSql("UPDATE Daten SET Zuname = 'c'");
             } catch (...) {
                 // The transaction has to end before the error travels on; otherwise the next case
                 // would call BeginTransaction inside it, and the row would stay locked.
                 db->RollbackTransaction();
                 throw;
             }
         }},
        {"lost connection", kErrServerLost,
         [&] {
             const std::int64_t pid = db->QueryInt("SELECT pg_backend_pid()");
             db->BeginTransaction();
             db->ExecuteSql("INSERT INTO Daten (Zuname) VALUES ('halb')");
             // pg_terminate_backend returns a boolean; counting its single row gives QueryInt a
             // number to read.
             other->QueryInt("SELECT count(*) FROM pg_terminate_backend(?1)", {Value(pid)});
             // The server process is gone by now, but db only learns of it with its next command,
             // which is this commit.
             db->CommitTransaction();
         }},
        {"no such table", kErrGeneric, [&] { db->OpenTable("Gibtsnicht"); }},
        {"syntax", kErrGeneric, [&] { db->ExecuteSql("UPDATE Daten SETT x = 1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectGermanSentence(ExpectEngineError(c.provoke, c.number));
    }
    other->ExecuteSql("DROP ROLE " + rolePrefix);
}

TEST_F(ServerTest, ALostConnectionFailsTheCommandWholeAndARetryGoesOn) {
    // Stored on its own before the transaction begins, so it is the one row that must outlast the
    // lost connection.
    db->ExecuteSql("INSERT INTO Daten (Zuname) VALUES ('vorher')");
    auto other = PgDatabase::Connect(box.Link());
    auto c = db->OpenTable("Daten");
    db->BeginTransaction();
    db->ExecuteSql("INSERT INTO Daten (Zuname) VALUES ('halb')");
    const std::int64_t pid = db->QueryInt("SELECT pg_backend_pid()");
    EXPECT_EQ(other->QueryInt("SELECT count(*) FROM pg_terminate_backend(?1)", {Value(pid)}), 1);
    std::string d = ExpectEngineError([&] { db->CommitTransaction(); }, kErrServerLost);
    EXPECT_NE(d.find("Verbindung"), std::string::npos) << d;
    // Retry: a new connection; the half-done transaction left nothing behind.
    EXPECT_FALSE(db->InTransaction());
    // The cursor was opened on the connection that is gone and still works: the count runs on a
    // new one and finds the first row but not the half-done second.
    EXPECT_EQ(c->RecordCount(), 1);
    c->MoveFirst();
    EXPECT_EQ(c->GetField("Zuname").ToText(), "vorher");
}

TEST_F(ServerTest, ARowLockedByAnotherUserEndsInTheBusyMessage) {
    db->ExecuteSql("INSERT INTO Daten (Zuname) VALUES ('a')");
    auto other = PgDatabase::Connect(box.Link());
    // Keeps the wait for the locked row below short; the setting stays with this connection.
    other->ExecuteSql("SET lock_timeout = '200ms'");
    db->BeginTransaction();
    db->ExecuteSql("UPDATE Daten SET Zuname = 'b'");
    std::string d =
        ExpectEngineError([&] { other->ExecuteSql("UPDATE Daten SET Zuname = 'c'"); }, 5);
    EXPECT_NE(d.find("gesperrt"), std::string::npos) << d;
    db->CommitTransaction();
    other->ExecuteSql("UPDATE Daten SET Zuname = 'c'");  // the retry after the lock went
    auto c = db->OpenTable("Daten");
    // A newly opened cursor already stands on the first row, so no MoveFirst is needed. The value
    // is that of the update that came last.
    EXPECT_EQ(c->GetField("Zuname").ToText(), "c");
}

TEST_F(ServerTest, ThePatternMeansOnTheServerWhatItMeansInTheFileEngine) {
    // There is no expected result here, only the demand that both engines agree. Many of the
    // characters have a meaning in regular expressions, such as the dot, the round brackets, ^, $
    // and the backslash; a dot that kept it would let a.b match axb. Others try ß against one and
    // two question marks, and inside brackets.
    struct Case {
        const char* text;
        const char* pattern;
    } cases[] = {
        {"Müller", "*MÜL*"},
        {"Müller", "m?ller"},
        {"Muller", "m[ü]ller"},
        {"Weiß", "*weiss*"},
        {"WEISS", "*weiß*"},
        {"Strauß", "Strau?"},
        {"Strauß", "Strau??"},
        {"abc", "[!a-c]*"},
        {"xbc", "[!a-c]*"},
        {"x1y", "x#y"},
        {"xay", "x#y"},
        {"a.b", "a.b"},
        {"axb", "a.b"},
        {"[abc", "[abc"},
        {"a", "[]a"},
        {"Z", "[a-z]"},
        {"é", "[!e]"},
        {"(x)", "(*)"},
        {"a\\b", "a\\b"},
        {"zwei\nZeilen", "*zeilen"},
        {"ßx", "[ß]x"},
        {"ssx", "[ß]x"},
        {"sx", "[!ß]x"},
        {"100%", "1*%"},
        {"a^b$", "a^b$"},
        {"", "*"},
        {"", "?"},
    };
    for (const auto& k : cases) {
        const bool file = MatchesPattern(k.text, k.pattern);
        const bool server =
            db->QueryInt("SELECT qv_match(?1, ?2)::int", {Value(k.text), Value(k.pattern)}) == 1;
        EXPECT_EQ(server, file) << '"' << k.text << "\" ~ \"" << k.pattern << '"';
    }
    EXPECT_EQ(db->QueryInt("SELECT qv_match(NULL, 'x') IS NULL"), 1);
}

// The same addresses in a book file and a server book; the same searches find the same rows
// in the same order.
TEST_F(ServerTest, SearchesFindTheSameAddressesOnBothEngines) {
    test::TempDir dir;
    CreateBookFile(dir.File("b.mdb"), "pw");
    auto file = Database::OpenDatabase(dir.File("b.mdb"), "pw");
    // The columns are Zuname, Vorname, Ort and Geschlecht; a nullptr is stored as NULL, and the
    // last one is turned into a number. Both books get the rows in the same order, so equal
    // addresses have equal numbers.
    const char* rows[][4] = {
        {"Müller", "Hans", "Wien", "0"},   {"MÜLLER", "Anna", "wien", "1"},
        {"Muller", "Otto", "Graz", "0"},   {"Weiß", "Eva", "Linz", "1"},
        {"Strauss", nullptr, "Wien", "2"}, {nullptr, "Ohne", "Wien", "0"},
        {"Özdemir", "Ali", nullptr, "0"},  {"Abt", "Udo", "Salzburg-Nord", "2"},
    };
    // The two pointers have different types, and a braced list in a range-for needs one common
    // type, hence the casts.
    for (Database* d : {static_cast<Database*>(file.get()), static_cast<Database*>(db.get())})
        for (const auto& r : rows)
            d->ExecuteSql(
                "INSERT INTO Daten (Zuname, Vorname, Ort, Geschlecht) VALUES (?1, ?2, ?3, ?4)",
                {r[0] ? Value(r[0]) : Value(), r[1] ? Value(r[1]) : Value(),
                 r[2] ? Value(r[2]) : Value(), Value(std::atoi(r[3]))});
    // Sets gleich to the opposite of enthaelt, so that exactly one of the two ways of comparing is
    // chosen.
    auto row = [](const char* column, const char* text, bool enthaelt, bool nicht = false) {
        SearchRow r;
        r.column = column;
        r.text = text;
        r.enthaelt = enthaelt;
        r.gleich = !enthaelt;
        r.nicht = nicht;
        return r;
    };
    std::vector<SearchCriteria> searches;
    searches.push_back({{row("Ort", "WIEN", false)}, true, 0, false});
    searches.push_back({{row("Zuname", "mül", true)}, true, 0, false});
    searches.push_back({{row("Zuname", "weiss", true)}, true, 0, false});
    searches.push_back({{row("Ort", "wien", false, true)}, true, 0, false});
    searches.push_back({{row("Ort", "#", true), row("Zuname", "M*", true)}, true, 0, true});
    searches.push_back({{row("Ort", "-[n]", true)}, false, 2, false});
    // A search without a single row must also give the same result on both engines.
    searches.push_back({{}, false, 1, false});
    for (size_t s = 0; s < searches.size(); ++s) {
        std::vector<std::vector<std::string>> found;
        for (Database* d : {static_cast<Database*>(file.get()), static_cast<Database*>(db.get())}) {
            // The result table is used again for every search; rows left from the one before would
            // mix with the new ones.
            d->ExecuteSql("DELETE FROM adminSuche");
            // The statement is built for each engine separately, since the two do not share one
            // SQL dialect.
            const Statement copy = BuildSearchCopy(searches[s], "adminSuche", d->Dialect());
            d->ExecuteSql(copy.sql, copy.params);
            std::vector<std::string> names;
            auto c = d->OpenTable("adminSuche");
            // No index is set and the names are collected as the cursor walks, so the comparison
            // covers the order as well as the rows. A search that finds nothing gives an empty
            // list.
            for (; c->HasCurrent(); c->MoveNext())
                names.push_back(c->GetField("IDNo").ToText() + ":" +
                                c->GetField("Zuname").ToText());
            found.push_back(names);
        }
        // The book file was searched first, so found[0] is its result and serves as the expected
        // one.
        EXPECT_EQ(found[1], found[0]) << "Suche " << s;
    }
}

TEST_F(ServerTest, CopyRoundTripKeepsEveryRowAndNumber) {
    test::TempDir dir;
    CreateBookFile(dir.File("a.mdb"), "pw");
    {
        auto file = Database::OpenDatabase(dir.File("a.mdb"), "pw");
        file->ExecuteSql("INSERT INTO Users (Name, Password, Level) VALUES ('admin', '', 0)");
        file->ExecuteSql("INSERT INTO Users (Name, Password, Level) VALUES ('Jürgen', 'x', 2)");
        file->AppendTable(ResultTableSpec("Jürgen"));
        for (int i = 0; i < 30; ++i)
            file->ExecuteSql(
                "INSERT INTO Daten (Zuname, Hinweis, Geschlecht) VALUES (?1, ?2, ?3)",
                {Value("Näme" + std::to_string(i % 7)),
                 i % 3 ? Value("Zeile 1\nZeile \"2\" 'drei'") : Value(), Value(i % 3)});
        // The thirty addresses have the numbers 1 to 30. Taking out two leaves 28 rows and a gap
        // that the copy must not close by numbering anew.
        file->ExecuteSql("DELETE FROM Daten WHERE IDNo IN (3, 4)");
        // Takes the ten addresses 21 to 30 in falling order, so the order of the rows in this
        // table differs from that of their numbers.
        file->ExecuteSql(
            "INSERT INTO \"JürgenSuche\" SELECT * FROM Daten WHERE IDNo > 20 "
            "ORDER BY IDNo DESC");
    }
    auto file = Database::OpenDatabase(dir.File("a.mdb"), "pw");
    std::vector<std::pair<std::string, std::int64_t>> seen;
    CopyResult up = CopyBook(
        *file, *db, [&](const std::string& t, std::int64_t n) { seen.emplace_back(t, n); });
    EXPECT_EQ(up.tables, 4);  // Daten, Users, adminSuche, JürgenSuche
    EXPECT_EQ(up.rows, 28 + 2 + 0 + 10);
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(CheckBook(*db), std::vector<std::string>{});

    CreateBookFile(dir.File("b.mdb"), "pw");
    auto back = Database::OpenDatabase(dir.File("b.mdb"), "pw");
    CopyBook(*db, *back);
    for (const char* table : {"Daten", "Users", "adminSuche", "JürgenSuche"}) {
        auto a = file->OpenTable(table);
        auto b = back->OpenTable(table);
        EXPECT_EQ(a->RecordCount(), b->RecordCount()) << table;
        // The loop ends with the shorter table, so the comparison of the counts above is what
        // notices missing rows at the end.
        for (; a->HasCurrent() && b->HasCurrent(); a->MoveNext(), b->MoveNext())
            EXPECT_EQ(RowChecksum(*a), RowChecksum(*b)) << table;
    }
    // New addresses on the server get numbers after the copied ones.
    auto daten = db->OpenTable("Daten");
    daten->AddNew();
    daten->SetField("Zuname", Value("neu"));
    daten->Update();
    // The highest copied number is 30 although only 28 rows came over. Numbering that went by the
    // count, or began at 1, would meet numbers already in use.
    EXPECT_EQ(db->LastInsertedId(), 31);

    // A target that is not empty is refused and keeps what it had.
    std::string d = ExpectEngineError([&] { CopyBook(*file, *db); }, kErrMisuse);
    EXPECT_NE(d.find("nicht leer"), std::string::npos) << d;
    // The 28 copied addresses and the new one: the refused copy has neither added nor removed a
    // row.
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM Daten"), 29);
}

TEST_F(ServerTest, TwoConnectionsSeeEachOthersStoredChanges) {
    auto other = PgDatabase::Connect(box.Link());
    // Opened while the table is still empty, so everything it finds below was stored by the other
    // connection afterwards.
    auto mine = db->OpenTable("Daten");
    mine->SetIndex("IZuname");
    auto theirs = other->OpenTable("Daten");
    theirs->AddNew();
    theirs->SetField("Zuname", Value("Berger"));
    theirs->Update();
    // Neither side has a transaction open, so each change is committed at once and the count must
    // be asked of the server anew, not remembered from the opening.
    EXPECT_EQ(mine->RecordCount(), 1);
    mine->MoveFirst();
    EXPECT_EQ(mine->GetField("Zuname").ToText(), "Berger");
    theirs->MoveFirst();
    theirs->Delete();
    // The cursor still stood on this row when the other connection deleted it; the count follows
    // all the same.
    EXPECT_EQ(mine->RecordCount(), 0);
}

}  // namespace
}  // namespace qv
