// The check of a server book finds each kind of damage an administrator's hand can do on the
// server, and every one of them in a single run.
#include <gtest/gtest.h>

#include <algorithm>

#include "EngineFixture.h"
#include "storage/server/ServerBook.h"

namespace qv {
namespace {

using test::Engine;
using test::EngineBox;

// As the administration tool checks: on a connection of its own, which has prepared nothing
// before the damage.
std::vector<std::string> AllProblems(const ServerLink& link) {
    auto db = PgDatabase::Connect(link);
    // The findings of both checks go into one list, so a problem found by the first does not keep
    // the second from running.
    auto problems = CheckBook(*db);
    for (auto& p : CheckServerObjects(*db)) problems.push_back(p);
    return problems;
}

// An empty list gives an empty text, which is how the test states that nothing was found; a failed
// comparison then prints the findings themselves.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// Gives each test a new server book with an admin user, and a second role that can be handed
// ownership and rights.
class ServerCheck : public ::testing::Test {
protected:
    void SetUp() override {
        QV_REQUIRE_ENGINE(box_);
        // PostgreSQL keeps roles for the whole server, not per schema, so the name borrows the
        // uniqueness of a fresh schema name.
        role_ = "fremd_" + test::FreshSchemaName();
        // The cast is valid because box_ is made for the server engine; release hands the
        // ownership over to db_.
        db_.reset(static_cast<PgDatabase*>(box_.CreateBook().release()));
        db_->Exec("CREATE ROLE " + QuoteIdentifier(role_), {});
        // The check reports a missing admin, so without this row even the new book would not come
        // out empty.
        db_->Exec(
            "INSERT INTO \"Users\" (\"Name\", \"Password\", \"Level\") VALUES ('admin', '', 0)",
            {});
    }
    void TearDown() override {
        // GoogleTest runs TearDown also after a SetUp that ended early, and then there is no
        // connection to clean up with.
        if (!db_) return;
        const std::string schema = QuoteIdentifier(box_.Link().schema);
        // The schema goes first: PostgreSQL refuses to drop a role that still owns objects or
        // holds rights on them.
        db_->Exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE", {});
        db_->Exec("DROP ROLE IF EXISTS " + QuoteIdentifier(role_), {});
    }
    EngineBox box_{Engine::Server};
    std::unique_ptr<PgDatabase> db_;
    std::string role_;
};

TEST_F(ServerCheck, EachKindOfDamageIsNamed) {
    EXPECT_EQ(Joined(AllProblems(box_.Link())), "") << "a new book";
    const std::string schema = QuoteIdentifier(box_.Link().schema);
    const std::string role = QuoteIdentifier(role_);
    // An empty undo marks damage that stays; such a case takes part in the combined run only.
    struct Case {
        std::string damage, undo, problem;
    } cases[] = {
        {"DROP FUNCTION qv_pattern_regex(text)", "",
         "Die Funktion \"qv_pattern_regex(text)\" fehlt."},
        {"DROP INDEX \"IZuname\"", "", "Der Index \"IZuname\" der Tabelle \"Daten\" fehlt."},
        {"ALTER TABLE \"Daten\" ALTER COLUMN \"Ort\" TYPE varchar(40)",
         "ALTER TABLE \"Daten\" ALTER COLUMN \"Ort\" TYPE text COLLATE general",
         "Das Feld \"Ort\" der Tabelle \"Daten\" hat den Typ \"character varying(40)\" statt "
         "\"text\"."},
        {"ALTER TABLE \"Daten\" ALTER COLUMN \"Ort\" TYPE text COLLATE \"C\"",
         "ALTER TABLE \"Daten\" ALTER COLUMN \"Ort\" TYPE text COLLATE general",
         "Das Feld \"Ort\" der Tabelle \"Daten\" hat die Sortierfolge \"C\" statt \"general\"."},
        {"ALTER TABLE \"Users\" OWNER TO " + role, "ALTER TABLE \"Users\" OWNER TO CURRENT_USER",
         "Die Tabelle \"Users\" gehört der Rolle \"" + role_ + "\" statt \"qv\"."},
        {"ALTER FUNCTION qv_match(text, text) OWNER TO " + role,
         "ALTER FUNCTION qv_match(text, text) OWNER TO CURRENT_USER",
         "Die Funktion \"qv_match\" gehört der Rolle \"" + role_ + "\" statt \"qv\"."},
        {"GRANT SELECT ON \"Users\" TO PUBLIC", "REVOKE ALL ON \"Users\" FROM PUBLIC",
         "Die Tabelle \"Users\" ist zusätzlich für PUBLIC freigegeben (SELECT)."},
        {"GRANT DELETE, INSERT ON \"Daten\" TO " + role, "REVOKE ALL ON \"Daten\" FROM " + role,
         "Die Tabelle \"Daten\" ist zusätzlich für \"" + role_ +
             "\" freigegeben (DELETE, INSERT)."},
        {"GRANT CREATE ON SCHEMA " + schema + " TO PUBLIC",
         "REVOKE ALL ON SCHEMA " + schema + " FROM PUBLIC",
         "Das Schema ist zusätzlich für PUBLIC freigegeben (CREATE)."},
        {"DELETE FROM \"Users\" WHERE \"Name\" = 'admin'", "", "Der Benutzer \"admin\" fehlt."},
    };
    // One at a time: exactly its own line (undone after, where undoing is possible) ...
    for (const Case& k : cases) {
        // Damage that stays would add its line to the findings of every later case and break the
        // exact comparison.
        if (k.undo.empty()) continue;
        db_->Exec(k.damage, {});
        EXPECT_EQ(Joined(AllProblems(box_.Link())), k.problem + "\n") << k.damage;
        db_->Exec(k.undo, {});
    }
    EXPECT_EQ(Joined(AllProblems(box_.Link())), "") << "undone";
    // ... and all together in one run, none hiding another.
    for (const Case& k : cases)
        if (k.damage.find("TYPE varchar") == std::string::npos) db_->Exec(k.damage, {});
    const auto problems = AllProblems(box_.Link());
    for (const Case& k : cases) {
        // This case and the one with the collation "C" alter the same column, and the later
        // statement would undo the type set by the earlier.
        if (k.damage.find("TYPE varchar") != std::string::npos) continue;
        EXPECT_NE(std::find(problems.begin(), problems.end(), k.problem), problems.end())
            << k.problem << "\nfound:\n"
            << Joined(problems);
    }
    // Ten cases less the one left out make nine lines, so a finding beyond the expected ones fails
    // as well.
    EXPECT_EQ(problems.size(), std::size(cases) - 1) << Joined(problems);
}

}  // namespace
}  // namespace qv
