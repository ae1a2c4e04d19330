// The rights of a server book with its own sign-ins, asked of the server itself: each level
// connects by libpq with its own name and password and tries what the rights table allows it
// and what it does not.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>

#include "EngineFixture.h"
#include "storage/server/ServerBook.h"
#include "storage/server/ServerRoles.h"

namespace qv {
namespace {

using Connection = std::unique_ptr<PGconn, void (*)(PGconn*)>;

// A connection as role with password through the test cluster's socket (checked open or not).
Connection ConnectAs(const std::string& host, const std::string& role,
                     const std::string& password) {
    // The two arrays pair up by position, and the nullptr ends both. The last argument 0 makes
    // libpq take "qvtest" as a plain database name, not as a connection string to expand. An empty
    // password counts for libpq as none given.
    const char* keys[] = {"host", "dbname", "user", "password", nullptr};
    const char* values[] = {host.c_str(), "qvtest", role.c_str(), password.c_str(), nullptr};
    // libpq hands back a connection object even when the sign-in failed, and that object has to be
    // finished too. So the owner is built at once, and the caller asks PQstatus whether the
    // connection is open.
    return Connection(PQconnectdbParams(keys, values, 0), PQfinish);
}

// The server's answer to one statement: "" when done, else its SQLSTATE.
std::string Answer(PGconn* conn, const std::string& sql, const std::vector<std::string>& params) {
    // The pointers borrow the text inside params, which outlives the call. Each parameter is
    // therefore a text value and none can be SQL NULL.
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p.c_str());
    // Without a list of types the server infers the type of each $n, so a level can be passed as
    // the text "3". This call accepts a single command, so a caller cannot join several with
    // semicolons.
    PGresult* r = PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
    // A command without rows ends in PGRES_COMMAND_OK, a query in PGRES_TUPLES_OK even when it
    // finds no row. An UPDATE or DELETE that matches nothing therefore also counts as done.
    const ExecStatusType status = PQresultStatus(r);
    std::string state;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // A failure that did not come from the server, such as a lost connection, carries no
        // SQLSTATE. The message then takes its place; it matches neither "" nor a code, so the
        // comparing test fails with a readable reason.
        const char* s = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        state = s ? s : "no SQLSTATE: " + std::string(PQerrorMessage(conn));
    }
    // The SQLSTATE pointer leads into the result, so it had to be copied into state before this
    // line frees it.
    PQclear(r);
    return state;
}

// Makes the password's SCRAM verifier on the client, so the statement that stores it never carries
// the clear text. The salt is random, so two calls with the same password give different strings.
// If libpq fails, the result is "".
std::string Secret(PGconn* conn, const std::string& password, const std::string& role) {
    char* s = PQencryptPasswordConn(conn, password.c_str(), role.c_str(), "scram-sha-256");
    std::string out = s ? s : "";
    PQfreemem(s);
    return out;
}

// A guarded book with one user of each level and a few to act on.
class GuardedBook {
public:
    // Without a test server the constructor stops early and dba_ stays null, which the destructor
    // and Available() rely on. Otherwise the role names and dba_ are set before Populate() runs,
    // because the destructor needs both to remove a half-made book.
    GuardedBook() {
        admin_ = test::TestServerLink(test::FreshSchemaName());
        if (admin_.keywords.empty()) return;
        host_ = admin_.Get("host");
        roles_ = RolesOf("qvtest", admin_.schema);
        // This connection works in public and not in the book's schema, so statements sent through
        // it name the schema in full.
        dba_ = PgDatabase::Connect(WithSchema("public"));
        // An exception leaving a constructor would keep the destructor from running, and the roles
        // and schema made so far would stay on the server. It is caught here and reported as a
        // test failure instead.
        try {
            Populate();
        } catch (const EngineError& e) {
            ADD_FAILURE() << e.Description();  // the destructor still removes what was made
        }
    }
    // The order matters: the book creates the groups, the groups join qv_passwort, and only then
    // does the first user sign in, so that his password is really checked.
    void Populate() {
        // The password must be the one Password("admin") returns, since Sign() takes it from
        // there.
        CreateGuardedServerBook(admin_, "admin-kennwort");
        // The test cluster checks the passwords of qv_passwort's members.
        for (const std::string& g : roles_.groups)
            dba_->Exec("GRANT qv_passwort TO " + QuoteIdentifier(g), {});
        Connection admin = Sign("admin");
        // Together with "admin" these give the tests a user at each level and spare ones to act
        // on: "weg" is there to be deleted, "gast2" to have its level changed.
        const struct {
            const char* name;
            int level;
        } users[] = {{"super", 1}, {"super2", 1}, {"normal", 2},
                     {"gast", 3},  {"gast2", 3},  {"weg", 3}};
        for (const auto& u : users) {
            // The users are made through the book's own function as "admin", not by dba_, so
            // filling the book already exercises the administrator's rights.
            Expect(admin.get(), "SELECT qv_new_user($1, $2)",
                   {u.name, Secret(admin.get(), Password(u.name), roles_.User(u.name))});
            // qv_new_user takes no level. Users meant for level 3 are left as created, so the
            // fixture relies on a new user starting as a guest.
            if (u.level != 3)
                Expect(admin.get(), "SELECT qv_set_level($1, $2)",
                       {u.name, std::to_string(u.level)});
        }
        // The rights table deletes "Alt"; "Bleibt" remains, so the later copy into the user's
        // result table still has an address to read.
        Expect(admin.get(), R"(INSERT INTO "Daten" ("Zuname") VALUES ('Alt'), ('Bleibt'))", {});
    }
    // Locals are destroyed in reverse order, so connections a test opens after its GuardedBook are
    // closed before this drops the roles and the schema.
    ~GuardedBook() {
        if (!dba_) return;
        try {
            // An exception leaving a destructor would end the whole test program, so a failed
            // removal is reported as a test failure.
            DropGuardedServerBook(*dba_, roles_);
        } catch (const EngineError& e) {
            ADD_FAILURE() << e.Description();
        }
    }
    bool Available() const { return !admin_.keywords.empty(); }
    static std::string Password(const std::string& user) {
        return user == "admin" ? "admin-kennwort" : "kennwort-" + user;
    }
    // Signs in as a user of the book who is expected to get in; tests of refused sign-ins call
    // ConnectAs directly. A failure is recorded but does not stop the test, so the connection
    // returned may be a bad one.
    Connection Sign(const std::string& user) {
        Connection c = ConnectAs(host_, roles_.User(user), Password(user));
        EXPECT_EQ(PQstatus(c.get()), CONNECTION_OK) << user << ": " << PQerrorMessage(c.get());
        // Lets statements name tables and functions without a schema. set_config accepts a
        // parameter where SET does not, and false keeps the setting for the session instead of one
        // transaction. The value is read as a list of identifiers, so the schema must be quoted.
        Expect(c.get(), "SELECT set_config('search_path', $1, false)",
               {QuoteIdentifier(admin_.schema)});
        return c;
    }
    static void Expect(PGconn* c, const std::string& sql, const std::vector<std::string>& params) {
        EXPECT_EQ(Answer(c, sql, params), "") << sql;
    }
    ServerLink WithSchema(const std::string& schema) const {
        ServerLink l = admin_;
        l.schema = schema;
        return l;
    }

    // Empty keywords here mean that there is no test server. The schema is a fresh one for each
    // book, which also keeps its role names apart from those of other tests.
    ServerLink admin_;
    std::string host_;
    BookRoles roles_;
    std::unique_ptr<PgDatabase> dba_;
};

constexpr const char* kDone = "";
// PostgreSQL's SQLSTATE for insufficient privilege. Comparing the exact code keeps a mistyped
// statement or a missing table from passing as a refusal.
constexpr const char* kDenied = "42501";

// One row of the rights table: a statement, its parameters and the answer for each level. {kDone,
// kDone, kDone, kDenied} means that levels 0 to 2 may do it and level 3 may not.
struct Cell {
    const char* what;
    std::string sql;
    std::vector<std::string> params;
    std::array<const char*, 4> expected;  // by level 0..3
};

// The parameter is the level number, which also indexes the user names and the expected answers.
class ServerRightsTest : public ::testing::TestWithParam<int> {};

// Each level gets a book of its own, so what one level changes or deletes cannot alter the answers
// another one gets.
TEST_P(ServerRightsTest, EachLevelGetsFromTheServerExactlyWhatTheRightsTableAllows) {
    const int level = GetParam();
    GuardedBook book;
    if (!book.Available()) GTEST_SKIP() << "Kein Test-Server (QV_PG_STATE).";
    const char* const names[] = {"admin", "super", "normal", "gast"};
    const std::string me = names[level];
    // A user whose level number is not greater than mine (myself for admin, who has no
    // betters), and one of a greater number; someone else's result table.
    const std::string better = level == 0 ? "admin" : names[level - 1];
    // For level 2 (normal) better is "super" and lesser is "gast". Level 3 has no greater number,
    // so lesser is "gast2", a user of the same level; the cell that uses it expects a refusal
    // there anyway.
    const std::string lesser = level == 3 ? "gast2" : names[level + 1];
    // Must never be the user himself, or the cells on another user's result table would test his
    // own.
    const std::string other = level == 0 ? "gast" : "admin";
    Connection c = book.Sign(me);
    // Made once and used for the new user, for the user's own password change and for the owner's
    // helper. That works because a SCRAM verifier does not contain the role name.
    const std::string secret = Secret(c.get(), "neu", book.roles_.User("neu"));
    const std::string schema = QuoteIdentifier(book.admin_.schema);
    const std::string owner = QuoteIdentifier(book.roles_.owner);
    // A result table is named after its user, so "gast" has "gastSuche". Quoting keeps the capital
    // S, which the server would otherwise fold to lower case.
    const std::string mine = QuoteIdentifier(me + "Suche");
    const std::string theirs = QuoteIdentifier(other + "Suche");
    const std::string level3 = "3";

    // The cells run from top to bottom in one session and build on each other: a card is noted
    // before it is read, updated and forgotten. Level 0 cannot be given to "gast2" even by admin.
    // For the unencrypted password a guest gets the refusal and not 22023, so the right is checked
    // before the password's form.
    const Cell cells[] = {
        {"read addresses", R"(SELECT count(*) FROM "Daten")", {}, {kDone, kDone, kDone, kDone}},
        {"insert an address",
         R"(INSERT INTO "Daten" ("Zuname") VALUES ('Neu'))",
         {},
         {kDone, kDone, kDone, kDenied}},
        {"update addresses",
         R"(UPDATE "Daten" SET "Ort" = 'Wien')",
         {},
         {kDone, kDone, kDone, kDenied}},
        {"delete an address",
         R"(DELETE FROM "Daten" WHERE "Zuname" = 'Alt')",
         {},
         {kDone, kDone, kDone, kDenied}},
        {"take a record number ahead",
         R"(SELECT nextval(pg_get_serial_sequence('"Daten"', 'IDNo')))",
         {},
         {kDone, kDone, kDone, kDenied}},
        {"read user names and levels",
         R"(SELECT "UserID", "Name", "Level" FROM "Users")",
         {},
         {kDone, kDone, kDone, kDone}},
        // The column stays for the program's cursor; it never holds anything (below).
        {"read the password column",
         R"(SELECT "Password" FROM "Users")",
         {},
         {kDone, kDone, kDone, kDone}},
        {"store a password hash in the user table",
         R"(UPDATE "Users" SET "Password" = 'x' WHERE "Name" = $1)",
         {me},
         {kDenied, kDenied, kDenied, kDenied}},
        {"read the server's password secrets",
         "SELECT rolpassword FROM pg_authid",
         {},
         {kDenied, kDenied, kDenied, kDenied}},
        {"raise one's own level in the table",
         R"(UPDATE "Users" SET "Level" = 0 WHERE "Name" = $1)",
         {me},
         {kDenied, kDenied, kDenied, kDenied}},
        {"raise one's own level by the function",
         "SELECT qv_set_level($1, 0)",
         {me},
         {kDenied, kDenied, kDenied, kDenied}},
        {"change the level of a user with a greater level number",
         "SELECT qv_set_level($1, $2)",
         {lesser, level3},
         {kDone, kDone, kDenied, kDenied}},
        {"change the level of a user with a smaller (or, for admin, the same) level number",
         "SELECT qv_set_level($1, $2)",
         {better, level3},
         {kDenied, kDenied, kDenied, kDenied}},
        {"give a user a level above one's own",
         "SELECT qv_set_level($1, 0)",
         {"gast2"},
         {kDenied, kDenied, kDenied, kDenied}},
        {"create a user",
         "SELECT qv_new_user('neu', $1)",
         {secret},
         {kDone, kDone, kDone, kDenied}},
        {"create a user without encrypting his password",
         "SELECT qv_new_user('klar', 'kennwort')",
         {},
         {"22023", "22023", "22023", kDenied}},
        {"create a login role directly",
         R"(CREATE ROLE "qvtest/x" LOGIN)",
         {},
         {kDenied, kDenied, kDenied, kDenied}},
        {"delete a user with a greater level number",
         "SELECT qv_delete_user('weg')",
         {},
         {kDone, kDone, kDone, kDenied}},
        {"delete a user with a smaller (or the same) level number",
         "SELECT qv_delete_user($1)",
         {better},
         {kDenied, kDenied, kDenied, kDenied}},
        {"read one's own result table",
         "SELECT count(*) FROM " + mine,
         {},
         {kDone, kDone, kDone, kDone}},
        {"write one's own result table",
         "INSERT INTO " + mine + R"( ("IDNo", "Zuname") SELECT "IDNo", "Zuname" FROM "Daten")",
         {},
         {kDone, kDone, kDone, kDone}},
        {"empty one's own result table", "TRUNCATE " + mine, {}, {kDone, kDone, kDone, kDone}},
        {"read another user's result table",
         "SELECT count(*) FROM " + theirs,
         {},
         {kDenied, kDenied, kDenied, kDenied}},
        {"write another user's result table",
         "INSERT INTO " + theirs + R"( ("IDNo") VALUES (1))",
         {},
         {kDenied, kDenied, kDenied, kDenied}},
        {"change one's own password",
         "SELECT qv_set_password($1)",
         {secret},
         {kDone, kDone, kDone, kDone}},
        // The CardDAV sync's tables: the levels that write addresses sync, a guest does not.
        {"read the CardDAV link",
         R"(SELECT "Url", "SyncToken" FROM "CardDav")",
         {},
         {kDone, kDone, kDone, kDenied}},
        {"link the book to a CardDAV address book",
         R"(INSERT INTO "CardDav" ("Url", "Benutzer") VALUES ('https://dav.example/b/', $1))",
         {me},
         {kDone, kDone, kDone, kDenied}},
        {"take the sync's lock",
         R"(UPDATE "CardDav" SET "Sperre" = 'x', "SperreSeit" = '2026-01-01T00:00:00Z')",
         {},
         {kDone, kDone, kDone, kDenied}},
        {"note a synced card",
         R"(INSERT INTO "CardDavKarten" ("IDNo", "Href", "ETag") VALUES (1, $1, 'e'))",
         {me + ".vcf"},
         {kDone, kDone, kDone, kDenied}},
        {"read the synced cards",
         R"(SELECT "Href", "ETag" FROM "CardDavKarten")",
         {},
         {kDone, kDone, kDone, kDenied}},
        {"update a synced card",
         R"(UPDATE "CardDavKarten" SET "ETag" = 'f')",
         {},
         {kDone, kDone, kDone, kDenied}},
        {"forget the synced cards",
         R"(DELETE FROM "CardDavKarten")",
         {},
         {kDone, kDone, kDone, kDenied}},
        {"empty the CardDAV link with TRUNCATE",
         R"(TRUNCATE "CardDav")",
         {},
         {kDenied, kDenied, kDenied, kDenied}},
        {"drop the CardDAV table",
         R"(DROP TABLE "CardDavKarten")",
         {},
         {kDenied, kDenied, kDenied, kDenied}},
        {"create a table in the schema",
         R"(CREATE TABLE "Neu" (x integer))",
         {},
         {kDenied, kDenied, kDenied, kDenied}},
        {"drop a table", R"(DROP TABLE "Daten")", {}, {kDenied, kDenied, kDenied, kDenied}},
        {"drop the schema",
         "DROP SCHEMA " + schema + " CASCADE",
         {},
         {kDenied, kDenied, kDenied, kDenied}},
        {"become the owner role", "SET ROLE " + owner, {}, {kDenied, kDenied, kDenied, kDenied}},
        {"call the owner's helper that makes users",
         "SELECT qv_make_user('neu2', $1, 0, true)",
         {secret},
         {kDenied, kDenied, kDenied, kDenied}},
    };
    // Each statement runs outside an explicit transaction and so is one of its own. A refused cell
    // therefore does not abort the cells after it.
    for (const Cell& cell : cells) {
        SCOPED_TRACE(std::string(cell.what) + " as " + me);
        EXPECT_EQ(Answer(c.get(), cell.sql, cell.params), cell.expected[level]) << cell.sql;
    }
    // No password material in the book, not even where only the owner could write it.
    EXPECT_EQ(book.dba_->QueryInt("SELECT count(*) FROM " + schema +
                                  R"(."Users" WHERE coalesce("Password", '') <> '')"),
              0);
    // The levels' grants do not apply to dba_, so this shows that the table itself turns the value
    // away and not merely a missing right.
    EXPECT_THROW(book.dba_->Exec("UPDATE " + schema + R"(."Users" SET "Password" = 'x')", {}),
                 EngineError);
}

// googletest puts this into the test's name, so each must be unique and hold only letters, digits
// or underscores.
std::string LevelName(const ::testing::TestParamInfo<int>& info) {
    const char* const names[] = {"Administrator", "Superbenutzer", "Normalbenutzer", "Gast"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Levels, ServerRightsTest, ::testing::Values(0, 1, 2, 3), LevelName);

TEST(ServerRights, TheServerChecksPasswordsAndFollowsUserChanges) {
    GuardedBook book;
    if (!book.Available()) GTEST_SKIP() << "Kein Test-Server (QV_PG_STATE).";
    // A wrong password, and a name the book does not know, are refused by the server.
    for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
             {"gast", "falsch"}, {"gast", ""}, {"niemand", "kennwort-gast"}}) {
        SCOPED_TRACE(user + "/" + password);
        // The third case pairs a password that is right for "gast" with an unknown name, so a
        // valid password alone opens nothing.
        Connection c = ConnectAs(book.host_, book.roles_.User(user), password);
        EXPECT_EQ(PQstatus(c.get()), CONNECTION_BAD);
    }
    // The name as typed in another letter case is the same sign-in.
    EXPECT_EQ(book.roles_.User("GAST"), book.roles_.User("gast"));
    Connection admin = book.Sign("admin");
    // A guest raised to Normalbenutzer may write at once; a deleted user can no longer sign in.
    GuardedBook::Expect(admin.get(), "SELECT qv_set_level('gast2', 2)", {});
    // This session stays open across both level changes. The INSERT works while "gast2" has level
    // 2 and is refused after the return to 3 without a new sign-in, because the server checks
    // rights at each statement.
    Connection raised = book.Sign("gast2");
    EXPECT_EQ(Answer(raised.get(), R"(INSERT INTO "Daten" ("Zuname") VALUES ('X'))", {}), "");
    GuardedBook::Expect(admin.get(), "SELECT qv_set_level('gast2', 3)", {});
    EXPECT_EQ(Answer(raised.get(), R"(INSERT INTO "Daten" ("Zuname") VALUES ('Y'))", {}), kDenied);
    GuardedBook::Expect(admin.get(), "SELECT qv_delete_user('weg')", {});
    // The password is still the right one, so the refusal comes from the deleted sign-in.
    Connection gone = ConnectAs(book.host_, book.roles_.User("weg"), GuardedBook::Password("weg"));
    EXPECT_EQ(PQstatus(gone.get()), CONNECTION_BAD);
    // In this book's schema: the other books of tests running beside it have a "weg" too.
    EXPECT_EQ(book.dba_->QueryInt("SELECT count(*) FROM pg_class c JOIN pg_namespace s ON "
                                  "s.oid = c.relnamespace WHERE c.relname = 'wegSuche' AND "
                                  "s.nspname = ?1",
                                  {Value(book.admin_.schema)}),
              0);
    // A new password replaces the old one on the server.
    Connection gast = book.Sign("gast");
    GuardedBook::Expect(gast.get(), "SELECT qv_set_password($1)",
                        {Secret(gast.get(), "neu-gast", book.roles_.User("gast"))});
    // Passwords are checked at sign-in only, so old and new each need a fresh connection; the open
    // one would prove nothing. The temporary connection lives until the end of the full
    // expression, so PQstatus reads a valid object.
    EXPECT_EQ(PQstatus(ConnectAs(book.host_, book.roles_.User("gast"), "kennwort-gast").get()),
              CONNECTION_BAD);
    EXPECT_EQ(PQstatus(ConnectAs(book.host_, book.roles_.User("gast"), "neu-gast").get()),
              CONNECTION_OK);
    // The administrator's role is no member of the owner role afterwards.
    EXPECT_EQ(book.dba_->QueryInt("SELECT count(*) FROM pg_auth_members m JOIN pg_roles r ON "
                                  "r.oid = m.roleid WHERE r.rolname = $1",
                                  {Value(book.roles_.owner)}),
              0);
}

TEST(ServerRights, TheCheckFindsNothingInANewBookAndEveryRightThatDiffers) {
    GuardedBook book;
    if (!book.Available()) GTEST_SKIP() << "Kein Test-Server (QV_PG_STATE).";
    // Unlike dba_, this connection uses the book's schema, so the statements below can name its
    // tables and functions directly.
    auto db = PgDatabase::Connect(book.admin_);
    // The checks must find nothing before the book is changed; otherwise a message below could not
    // be traced to the change that caused it.
    EXPECT_TRUE(IsGuardedBook(*db));
    EXPECT_EQ(CheckBook(*db), std::vector<std::string>{});
    EXPECT_EQ(CheckServerObjects(*db), std::vector<std::string>{});
    // groups is indexed by level, so 3 is the guests' group.
    const std::string gast = QuoteIdentifier(book.roles_.groups[3]);
    const std::string admin = QuoteIdentifier(book.roles_.User("admin"));
    db->Exec(R"(GRANT INSERT ON "Daten" TO )" + gast, {});
    db->Exec(R"(REVOKE TRUNCATE ON "adminSuche" FROM )" + admin, {});
    db->Exec(R"(GRANT EXECUTE ON FUNCTION qv_make_user(text, text, integer, boolean) TO PUBLIC)",
             {});
    // The CardDAV tables: a right taken from a level that syncs, one given to the guest, and
    // a table gone.
    db->Exec(R"(REVOKE DELETE ON "CardDavKarten" FROM )" + QuoteIdentifier(book.roles_.groups[2]),
             {});
    db->Exec(R"(GRANT SELECT ON "CardDavKarten" TO )" + gast, {});
    // A missing table gives a single message; the rights that went with it are not reported one by
    // one.
    db->Exec(R"(DROP TABLE "CardDav")", {});
    // Sign-ins: one of nobody in the book, one in a second group, one out of its group, and a
    // user whose sign-in is gone (with it the rights on his result table).
    const auto role = [&](const std::string& user) {
        return QuoteIdentifier(book.roles_.User(user));
    };
    // The name follows the pattern of the book's sign-ins, owner name, slash, user, but no user
    // "fremd" exists in the book.
    db->Exec("CREATE ROLE " + QuoteIdentifier(book.roles_.owner + "/fremd") + " LOGIN", {});
    db->Exec("GRANT " + QuoteIdentifier(book.roles_.groups[1]) + " TO " + role("gast"), {});
    db->Exec("REVOKE " + QuoteIdentifier(book.roles_.groups[2]) + " FROM " + role("normal"), {});
    // PostgreSQL refuses to drop a role that still holds rights, so these go first. That takes
    // away the rights on "wegSuche" and its sequence, so this one user accounts for three
    // messages: two for the objects and one for the missing sign-in.
    db->Exec("DROP OWNED BY " + role("weg"), {});
    db->Exec("DROP ROLE " + role("weg"), {});
    // The comparison is sensitive to order: tables and functions come sorted by name with capitals
    // first, then the sign-ins. Nine changes give one message each and the removal of "weg" gives
    // three, twelve in all.
    EXPECT_EQ(CheckServerObjects(*db),
              (std::vector<std::string>{
                  "Die Tabelle \"CardDav\" für den CardDAV-Abgleich fehlt (ergänzen mit "
                  "\"quorvane-server umstellen\").",
                  "Die Tabelle \"CardDavKarten\" ist zusätzlich für \"" + book.roles_.groups[3] +
                      "\" freigegeben (SELECT).",
                  "Die Tabelle \"CardDavKarten\" ist für \"" + book.roles_.groups[2] +
                      "\" nicht freigegeben (DELETE).",
                  "Die Tabelle \"Daten\" ist zusätzlich für \"" + book.roles_.groups[3] +
                      "\" freigegeben (INSERT).",
                  "Die Tabelle \"adminSuche\" ist für \"" + book.roles_.User("admin") +
                      "\" nicht freigegeben (TRUNCATE).",
                  "Die Funktion \"qv_make_user\" ist zusätzlich für \"PUBLIC\" freigegeben "
                  "(EXECUTE).",
                  "Die Tabelle \"wegSuche\" ist für \"" + book.roles_.User("weg") +
                      "\" nicht freigegeben (DELETE, INSERT, SELECT, TRUNCATE, UPDATE).",
                  "Die Tabelle \"wegSuche_qv_rowid_seq\" ist für \"" + book.roles_.User("weg") +
                      "\" nicht freigegeben (SELECT, USAGE).",
                  "Die Anmeldung \"" + book.roles_.owner +
                      "/fremd\" gehört zu keinem Benutzer des Buchs.",
                  "Die Anmeldung \"" + book.roles_.User("gast") +
                      "\" ist zusätzlich Mitglied von \"" + book.roles_.groups[1] + "\".",
                  "Die Anmeldung \"" + book.roles_.User("normal") + "\" ist nicht Mitglied von \"" +
                      book.roles_.groups[2] + "\".",
                  "Der Benutzer \"weg\" hat keine Anmeldung \"" + book.roles_.User("weg") +
                      "\" am Server.",
              }));
}

// Works on names alone and needs no test server, so it is not skipped without one.
TEST(ServerRights, RoleNamesThatDoNotFitAreRefusedInGerman) {
    const BookRoles roles = RolesOf("adressen", "buch");
    EXPECT_EQ(roles.owner, "adressen/buch");
    EXPECT_EQ(roles.groups[3], "adressen/buch:gast");
    EXPECT_EQ(roles.User("MÜLLER"), "adressen/buch/müller");
    for (const auto& [database, schema] :
         std::vector<std::pair<std::string, std::string>>{{"adressen", "bu/ch"},
                                                          {"adr:essen", "buch"},
                                                          {"", "buch"},
                                                          {"a", std::string(50, 'x')}}) {
        // Slash and colon separate the parts of a role name, so neither may occur in the database
        // or schema. The 50-character schema is refused although "a/" plus 50 makes only 52, under
        // PostgreSQL's limit of 63 bytes for a name: the limit must also leave room for what
        // groups and users append.
        SCOPED_TRACE(database + " " + schema);
        const std::string d =
            test::ExpectEngineError([&] { RolesOf(database, schema); }, kErrMisuse);
        EXPECT_NE(d.find("Schema"), std::string::npos) << d;
    }
    // The owner "ddd/buch" has 8 characters and is accepted. A slash and 60 more make 69, over the
    // 63 bytes, so the length must be checked again for each user; the server would otherwise cut
    // the name short.
    const BookRoles longer = RolesOf(std::string(3, 'd'), "buch");
    EXPECT_THROW(longer.User(std::string(60, 'x')), EngineError);
}

}  // namespace
}  // namespace qv
