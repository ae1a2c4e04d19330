// Reordering a server book's addresses by surname (quorvane-server ordnen): every address stays
// as it was, the program walks the same order, the table really is rewritten in that order,
// and nobody but the owner may do it.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "EngineFixture.h"
#include "storage/server/ServerBook.h"
#include "storage/server/ServerMaintenance.h"
#include "storage/server/ServerRoles.h"

namespace qv {
namespace {

// The walk the program's main window makes: record numbers in surname order.
std::vector<std::int64_t> SurnameWalk(Database& db) {
    auto cursor = db.OpenTable(kTableDaten);
    cursor->SetIndex(kIndexZuname);
    std::vector<std::int64_t> ids;
    for (cursor->MoveFirst(); !cursor->AtEnd(); cursor->MoveNext())
        ids.push_back(cursor->GetField("IDNo").ToInt());
    return ids;
}

// Every address by record number: the checksum of all its fields.
std::vector<std::pair<std::int64_t, std::uint64_t>> AllAddresses(Database& db) {
    auto cursor = db.OpenTable(kTableDaten);
    std::vector<std::pair<std::int64_t, std::uint64_t>> rows;
    for (cursor->MoveFirst(); !cursor->AtEnd(); cursor->MoveNext())
        rows.emplace_back(cursor->GetField("IDNo").ToInt(), RowChecksum(*cursor));
    return rows;
}

// The record numbers in the order the server stores the rows.
std::vector<std::int64_t> StoredOrder(PgDatabase& db) {
    PgDatabase::Result r = db.Exec(R"(SELECT "IDNo" FROM "Daten" ORDER BY ctid)", {});
    std::vector<std::int64_t> ids;
    for (int i = 0; i < PQntuples(r.get()); ++i)
        ids.push_back(std::stoll(PQgetvalue(r.get(), i, 0)));
    return ids;
}

// Addresses written in no order: surnames that differ only in letter case or umlauts, equal
// surnames, missing ones, texts with quotes and line breaks; some deleted and changed after.
void FillOutOfOrder(PgDatabase& db) {
    db.ExecuteSql(
        R"(INSERT INTO "Daten" ("Zuname", "Vorname", "Geschlecht", "Ort", "Hinweis")
           SELECT CASE WHEN i % 97 = 0 THEN NULL
                       ELSE (ARRAY['Müller', 'MÜLLER', 'Muller', 'Weiß', 'weiss', 'Äbel',
                                   'Zander', 'o''Brien', 'Ölberg'])[1 + (i * 7919) % 9]
                            || CASE WHEN i % 3 = 0 THEN '' ELSE ' ' || ((i * 31) % 50) END
                  END,
                  'Vorname ' || i, i % 3, 'Wien', E'Zeile 1\nZeile "2"'
           FROM generate_series(1, 1500) i)");
    db.ExecuteSql(R"(DELETE FROM "Daten" WHERE "IDNo" % 11 = 0)");
    db.ExecuteSql(R"(UPDATE "Daten" SET "Zuname" = 'Abel ' || "IDNo" WHERE "IDNo" % 13 = 0)");
    db.ExecuteSql(R"(UPDATE "Daten" SET "Ort" = 'Graz' WHERE "IDNo" % 7 = 0)");
}

class ServerReorderTest : public ::testing::TestWithParam<bool> {};

TEST_P(ServerReorderTest, AddressesAndTheirWalkSurviveAndTheTableIsStoredInThatOrder) {
    const bool guarded = GetParam();
    ServerLink link = test::TestServerLink(test::FreshSchemaName());
    if (link.keywords.empty()) GTEST_SKIP() << "Kein Test-Server (QV_PG_STATE).";
    ServerLink dbaLink = link;
    dbaLink.schema = "public";
    auto dba = PgDatabase::Connect(dbaLink);
    const BookRoles roles = RolesOf("qvtest", link.schema);
    struct Cleanup {
        PgDatabase& dba;
        const BookRoles& roles;
        std::string schema;
        bool guarded;
        ~Cleanup() {
            try {
                if (guarded) {
                    DropGuardedServerBook(dba, roles);
                } else {
                    dba.ExecuteSql("DROP SCHEMA IF EXISTS " + QuoteIdentifier(schema) + " CASCADE");
                    dba.ExecuteSql("DROP ROLE IF EXISTS " + QuoteIdentifier(schema + "_leser"));
                }
            } catch (const EngineError& e) {
                ADD_FAILURE() << e.Description();
            }
        }
    } cleanup{*dba, roles, link.schema, guarded};

    // Someone who may use the book but does not own it: the book's own administrator on a
    // guarded book, a role with every right on the table of a book of the earlier form.
    ServerLink someone = link;
    if (guarded) {
        CreateGuardedServerBook(link, "admin-kennwort");
        someone.keywords[2].second = roles.User("admin");
    } else {
        CreateServerBook(link)->ExecuteSql(
            "INSERT INTO Users (Name, Password, Level) VALUES ('admin', '', 0)");
        const std::string reader = link.schema + "_leser";
        dba->ExecuteSql("CREATE ROLE " + QuoteIdentifier(reader) + " LOGIN");
        dba->ExecuteSql("GRANT USAGE ON SCHEMA " + QuoteIdentifier(link.schema) + " TO " +
                        QuoteIdentifier(reader));
        dba->ExecuteSql("GRANT ALL ON ALL TABLES IN SCHEMA " + QuoteIdentifier(link.schema) +
                        " TO " + QuoteIdentifier(reader));
        someone.keywords[2].second = reader;
    }
    auto book = PgDatabase::Connect(link);
    FillOutOfOrder(*book);
    const auto walk = SurnameWalk(*book);
    const auto addresses = AllAddresses(*book);
    ASSERT_GT(walk.size(), 1000u);
    ASSERT_NE(StoredOrder(*book), walk) << "the fixture is already in surname order";

    // Refused for someone who is not the owner, with a German message, nothing changed.
    {
        auto theirs = PgDatabase::Connect(someone);
        try {
            ReorderAddresses(*theirs);
            ADD_FAILURE() << "reordered without the owner's rights";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.Number(), kErrAuth);
            EXPECT_NE(e.Description().find("Besitzer"), std::string::npos) << e.Description();
        }
        EXPECT_NE(StoredOrder(*book), walk);
    }
    // Its rights would count as a fault of the book for "pruefen" below.
    if (!guarded) {
        dba->ExecuteSql("DROP OWNED BY " + QuoteIdentifier(someone.keywords[2].second));
        dba->ExecuteSql("DROP ROLE " + QuoteIdentifier(someone.keywords[2].second));
    }

    ReorderResult done;
    AsBookOwner(link, [&](PgDatabase& owner) { done = ReorderAddresses(owner); });
    EXPECT_EQ(done.addresses, static_cast<std::int64_t>(walk.size()));
    EXPECT_GT(done.pages, 0);

    // The book opens through its link file as the program opens it and walks the same order.
    test::TempDir dir;
    const std::string linkFile = dir.File("Buch.QVS");
    std::ofstream(linkFile) << FormatLink(link);
    auto reopened = Database::OpenDatabase(linkFile, "");
    EXPECT_EQ(SurnameWalk(*reopened), walk);
    EXPECT_EQ(AllAddresses(*reopened), addresses);
    EXPECT_EQ(StoredOrder(*book), walk);
    // Still a sound book for the checks of "pruefen".
    AsBookOwner(link, [](PgDatabase& owner) {
        EXPECT_EQ(CheckBook(owner), std::vector<std::string>{});
        EXPECT_EQ(CheckServerObjects(owner), std::vector<std::string>{});
    });

    // Changes afterwards go on as before.
    auto cursor = reopened->OpenTable(kTableDaten);
    cursor->AddNew();
    cursor->SetField("Zuname", Value(std::string("Aaron")));
    cursor->Update();
    cursor->SetIndex(kIndexZuname);
    cursor->MoveFirst();
    while (!cursor->AtEnd() && cursor->GetField("Zuname").IsNull()) cursor->MoveNext();
    EXPECT_EQ(cursor->GetField("Zuname").ToText(), "Aaron");
}

INSTANTIATE_TEST_SUITE_P(Books, ServerReorderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Guarded" : "EarlierForm";
                         });

}  // namespace
}  // namespace qv
