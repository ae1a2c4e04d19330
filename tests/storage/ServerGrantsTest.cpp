// The rights README.md tells a database administrator to grant: a role set up with exactly
// those statements makes, reads and writes its book and reaches nothing else on the server.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "EngineFixture.h"
#include "search/core/Query.h"
#include "storage/BookSchema.h"
#include "storage/server/ServerBook.h"
#include "storage/server/ServerRoles.h"

namespace qv {
namespace {

using test::ExpectEngineError;

// The administrator's statements from README.md (the indented block that starts with
// CREATE ROLE), comments removed, with this test's names for role, database and schema.
std::vector<std::string> ReadmeStatements(const std::string& role, const std::string& database,
                                          const std::string& schema,
                                          const std::string& readmeRole = "buero") {
    std::ifstream in(QV_README);
    std::vector<std::string> statements;
    std::string line;
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (!inBlock && line.find("    CREATE ROLE " + readmeRole + " ") == 0) inBlock = true;
        if (!inBlock) continue;
        if (line.rfind("    ", 0) != 0) break;
        line = line.substr(0, line.find("--"));
        line = std::regex_replace(line, std::regex("\\b" + readmeRole + "\\b"), role);
        line = std::regex_replace(line, std::regex("\\badressen\\b"), database);
        line = std::regex_replace(line, std::regex("\\bbuch\\b"), schema);
        line = std::regex_replace(line, std::regex("^\\s+|\\s+$"), "");
        if (!line.empty()) statements.push_back(line);
    }
    return statements;
}

class ServerGrantsTest : public ::testing::Test {
protected:
    void SetUp() override { Prepare("buero"); }
    void Prepare(const std::string& readmeRole) {
        admin_ = test::TestServerLink("public");
        if (admin_.keywords.empty()) GTEST_SKIP() << "Kein Test-Server (QV_PG_STATE).";
        const std::string tag = test::FreshSchemaName();
        role_ = "buero_" + tag;
        database_ = "adressen_" + tag;
        const auto statements = ReadmeStatements(role_, database_, "buch", readmeRole);
        ASSERT_GE(statements.size(), 3u) << "README.md: no CREATE ROLE block";
        auto db = PgDatabase::Connect(admin_);
        for (const std::string& sql : statements) {
            if (sql.rfind("\\c ", 0) == 0) {  // psql's "connect to": the new database
                ServerLink there = admin_;
                there.keywords[1].second = sql.substr(3);
                db = PgDatabase::Connect(there);
                continue;
            }
            db->Exec(sql, {});
        }
        book_ = admin_;
        book_.keywords = {
            {"host", admin_.keywords[0].second}, {"dbname", database_}, {"user", role_}};
        book_.schema = "buch";
        if (readmeRole != "buero") return;
        // Another book's schema in the same database, and a table in public.
        db->Exec("CREATE SCHEMA fremd", {});
        db->Exec("CREATE TABLE fremd.daten (x int)", {});
        db->Exec("CREATE TABLE public.daten (x int)", {});
    }
    void TearDown() override {
        if (database_.empty()) return;
        try {
            auto db = PgDatabase::Connect(admin_);
            if (!guarded_.owner.empty()) {
                ServerLink there = admin_;
                there.keywords[1].second = database_;
                DropGuardedServerBook(*PgDatabase::Connect(there), guarded_);
            }
            db->Exec("DROP DATABASE IF EXISTS " + QuoteIdentifier(database_) + " WITH (FORCE)", {});
            db->Exec("DROP ROLE IF EXISTS " + QuoteIdentifier(role_), {});
        } catch (const EngineError& e) {
            ADD_FAILURE() << e.Description();
        }
    }

    ServerLink admin_, book_;
    std::string role_, database_;
    BookRoles guarded_;
};

// The statements README.md gives for a book whose users sign in to the server suffice for a
// role that is no superuser: it sets the book up, is no member of its owner afterwards, and
// checks it as the owner only for the time of the check.
TEST_F(ServerGrantsTest, TheReadmesAdministratorSetsUpAGuardedBook) {
    TearDown();
    Prepare("verwalter");
    guarded_ = RolesOf(database_, "buch");
    CreateGuardedServerBook(book_, "geheim");
    auto dba = PgDatabase::Connect(admin_);
    const auto members = [&] {
        return dba->QueryInt(
            "SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.roleid "
            "WHERE r.rolname = ?1",
            {Value(guarded_.owner)});
    };
    EXPECT_EQ(members(), 0);
    EXPECT_EQ(
        dba->QueryInt("SELECT rolsuper::int FROM pg_roles WHERE rolname = ?1", {Value(role_)}), 0);
    std::vector<std::string> problems{"not checked"};
    AsBookOwner(book_, [&](PgDatabase& db) {
        problems = CheckBook(db);
        for (auto& p : CheckServerObjects(db)) problems.push_back(p);
    });
    EXPECT_EQ(problems, std::vector<std::string>{});
    EXPECT_EQ(members(), 0);
    // Without the owner's rights the administrator's own role cannot read the book.
    EXPECT_THROW(PgDatabase::Connect(book_)->QueryInt("SELECT count(*) FROM Daten"), EngineError);
}

TEST_F(ServerGrantsTest, TheReadmesRoleWorksWithItsBookAndReachesNothingElse) {
    CreateServerBook(book_).reset();
    auto db = PgDatabase::Connect(book_);
    EXPECT_EQ(CheckBook(*db), std::vector<std::string>{"Der Benutzer \"admin\" fehlt."});
    db->ExecuteSql("INSERT INTO Users (Name, Password, Level) VALUES ('admin', '', 0)");
    // Addresses: stored, found by key and by the search pattern, changed under a check.
    auto daten = db->OpenTable("Daten");
    daten->SetIndex("IZuname");
    for (const char* name : {"Müller", "Weiß", "Abt"}) {
        daten->AddNew();
        daten->SetField("Zuname", name);
        daten->Update();
    }
    daten->Seek("=", Value("MÜLLER"));
    ASSERT_FALSE(daten->NoMatch());
    const auto asRead = daten->RowAsRead();
    daten->Edit();
    daten->SetField("Ort", "Wien");
    EXPECT_EQ(daten->UpdateIfUnchanged(asRead), CheckedWrite::Done);
    SearchRow row;
    row.column = "Zuname";
    row.text = "weiss";
    row.enthaelt = true;
    const Statement copy = BuildSearchCopy({{row}, true, 0, false}, "adminSuche", db->Dialect());
    db->ExecuteSql(copy.sql, copy.params);
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM adminSuche"), 1);
    // A new user's result table comes and goes; an import's transaction commits.
    db->AppendTable(ResultTableSpec("hans"));
    db->ExecuteSql("INSERT INTO hansSuche SELECT * FROM Daten");
    db->ExecuteSql("DROP TABLE hansSuche");
    db->BeginTransaction();
    daten->AddNew();
    daten->SetField("Zuname", "Importiert");
    daten->Update();
    db->CommitTransaction();
    EXPECT_EQ(daten->RecordCount(), 4);
    EXPECT_EQ(CheckBook(*db), std::vector<std::string>{});

    // Nothing outside its schema: not another book, not public, no new schema, no temporary
    // table.
    for (const char* sql :
         {"SELECT count(*) FROM fremd.daten", "INSERT INTO fremd.daten VALUES (1)",
          "SELECT count(*) FROM public.daten", "CREATE TABLE public.neu (x int)",
          "CREATE SCHEMA neu", "CREATE TEMP TABLE neu (x int)"}) {
        SCOPED_TRACE(sql);
        const std::string d = ExpectEngineError([&] { db->Exec(sql, {}); }, 23);
        EXPECT_NE(d.find("fehlende Rechte"), std::string::npos) << d;
    }
    // Nor another database of the server.
    ServerLink elsewhere = book_;
    elsewhere.keywords[1].second = "qvtest";
    EXPECT_THROW(PgDatabase::Connect(elsewhere)->Exec("CREATE TABLE x (y int)", {}), EngineError);
}

}  // namespace
}  // namespace qv
