// The check before a copy's commit: a server that stores something other than what it was
// sent (here a trigger that changes one field of one row) makes the copy fail with nothing
// stored.
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "storage/server/ServerBook.h"

namespace qv {
namespace {

TEST(ServerCopyCheck, ARowStoredOtherwiseThanSentLeavesNothing) {
    test::EngineBox box(test::Engine::Server);
    QV_REQUIRE_ENGINE(box);
    test::TempDir dir;
    CreateBookFile(dir.File("a.mdb"), "pw");
    {
        auto file = Database::OpenDatabase(dir.File("a.mdb"), "pw");
        file->ExecuteSql("INSERT INTO Users (Name, Password, Level) VALUES ('admin', '', 0)");
        for (int i = 0; i < 50; ++i)
            file->ExecuteSql("INSERT INTO Daten (Zuname, Ort) VALUES (?1, 'Wien')",
                             {Value("Name " + std::to_string(i))});
    }
    auto db = box.CreateBook();
    auto* server = dynamic_cast<PgDatabase*>(db.get());
    ASSERT_NE(server, nullptr);
    server->Exec(R"(CREATE FUNCTION qv_test_alter() RETURNS trigger LANGUAGE plpgsql AS $$
                    BEGIN
                      IF NEW."IDNo" = 37 THEN NEW."Ort" := 'Graz'; END IF;
                      RETURN NEW;
                    END $$)",
                 {});
    server->Exec(R"(CREATE TRIGGER qv_test_alter BEFORE INSERT ON "Daten"
                    FOR EACH ROW EXECUTE FUNCTION qv_test_alter())",
                 {});
    auto file = Database::OpenDatabase(dir.File("a.mdb"), "pw");
    try {
        CopyBook(*file, *db);
        ADD_FAILURE() << "a copy that differs from its original was committed";
    } catch (const EngineError& e) {
        EXPECT_NE(e.Description().find("stimmt nicht mit dem Original"), std::string::npos)
            << e.Description();
    }
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM Daten"), 0);
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM Users"), 0);
}

}  // namespace
}  // namespace qv
