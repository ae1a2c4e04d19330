// Reading a whole table in one statement: the same rows in the same order as the cursor's
// walk, sorts too large for memory spilled to private temporary files that are gone at once,
// progress reported from inside long statements.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "StorageTestSupport.h"
#include "storage/Database.h"
#include "storage/RowReader.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class RowReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = Database::CreateDatabase(dir.File("r.db"));
        TableSpec t;
        t.name = "T";
        t.fields = {{"ID", FieldType::Int32, 0, true, true},
                    {"Name", FieldType::Text, 50, false, true},
                    {"Note", FieldType::Text, 0, false, true}};
        t.indexes = {{"PrimaryKey", "ID", true, true}, {"IName", "Name", false, false}};
        db->AppendTable(t);
    }

    static std::vector<std::int64_t> CursorWalk(TableCursor& c) {
        std::vector<std::int64_t> ids;
        for (c.MoveFirst(); !c.AtEnd(); c.MoveNext()) ids.push_back(c.GetField("ID").ToInt());
        return ids;
    }

    static std::vector<std::int64_t> ReaderWalk(TableCursor& c) {
        auto reader = c.ReadAll({"ID", "Name"});
        std::vector<std::int64_t> ids;
        while (reader->Next()) ids.push_back(reader->Field(0).ToInt());
        return ids;
    }

    test::TempDir dir;
    std::unique_ptr<Database> db;
};

TEST_F(RowReaderTest, GivesTheCursorsOrderForEveryIndexAndNone) {
    // Null keys, letter case, umlauts, equal keys in insertion order, an empty text.
    const char* names[] = {"Mullerz", nullptr, "Müller", "MÜLLER", "Muller", nullptr,
                           "Abt",     "",      "müller", "Zander", "abt",    "Özdemir"};
    for (const char* n : names) {
        if (n)
            db->ExecuteSql("INSERT INTO T (Name, Note) VALUES (?1, 'x')", {Value(n)});
        else
            db->ExecuteSql("INSERT INTO T (Name, Note) VALUES (NULL, 'x')");
    }
    db->ExecuteSql("DELETE FROM T WHERE ID = 5");  // a gap in the numbers
    auto c = db->OpenTable("T");
    for (const char* index : {"", "IName", "PrimaryKey"}) {
        SCOPED_TRACE(index);
        if (*index) c->SetIndex(index);
        const auto expected = CursorWalk(*c);
        ASSERT_EQ(expected.size(), 11u);
        c->MoveFirst();
        c->MoveNext();
        const std::int64_t shown = c->GetBookmark();
        EXPECT_EQ(ReaderWalk(*c), expected);
        EXPECT_EQ(c->GetBookmark(), shown);  // the cursor did not move
    }
    auto reader = c->ReadAll({"Note", "Name"});
    ASSERT_TRUE(reader->Next());
    EXPECT_EQ(reader->ColumnCount(), 2);
    EXPECT_EQ(reader->Field(0), Value("x"));
    test::ExpectEngineError([&] { reader->Field(2); }, kErrUnknownField);
    test::ExpectEngineError([&] { c->ReadAll({"Nope"}); }, kErrUnknownField);
}

// The temporary files SQLite holds open: paths of the descriptors of this process that point
// into dir, with their modes.
std::vector<std::pair<std::string, mode_t>> OpenFilesIn(const std::string& dir) {
    std::vector<std::pair<std::string, mode_t>> files;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        if (ec || target.rfind(dir + "/", 0) != 0) continue;
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0) files.emplace_back(target, st.st_mode & 07777);
    }
    return files;
}

TEST_F(RowReaderTest, LargeSortsSpillToPrivateFilesThatAreRemovedAtOnce) {
    // Far more than the page cache that bounds the sorter's memory (kSessionPragmas).
    const std::string note(400, 'n');
    db->BeginTransaction();
    for (int i = 0; i < 40000; ++i) {
        db->ExecuteSql("INSERT INTO T (Name, Note) VALUES (?1, ?2)",
                       {Value("Name " + std::to_string((i * 7919) % 40000)), Value(note)});
    }
    db->CommitTransaction();
    const std::string temp = dir.File("tmp");
    fs::create_directory(temp);
    char* previous = sqlite3_temp_directory;
    sqlite3_temp_directory = sqlite3_mprintf("%s", temp.c_str());

    auto c = db->OpenTable("T");
    c->SetIndex("IName");
    const auto expected = CursorWalk(*c);
    std::vector<std::int64_t> got;
    std::size_t spilled = 0;
    {
        auto reader = c->ReadAll({"ID", "Note"});
        while (reader->Next()) {
            if (got.empty()) {
                const auto files = OpenFilesIn(temp);
                spilled = files.size();
                for (const auto& [path, mode] : files) EXPECT_EQ(mode, 0600u) << path;
                EXPECT_TRUE(fs::is_empty(temp));  // unlinked as soon as created
                // Every row but the first is a step of the scan.
                EXPECT_GE(reader->Scanned(), 40000 - 1);
            }
            got.push_back(reader->Field(0).ToInt());
        }
    }
    EXPECT_GT(spilled, 0u) << "the sort stayed in memory";
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(OpenFilesIn(temp).empty());
    EXPECT_TRUE(fs::is_empty(temp));

    sqlite3_free(sqlite3_temp_directory);
    sqlite3_temp_directory = previous;
}

TEST_F(RowReaderTest, ProgressHandlerSeesTheScanOfALongStatement) {
    db->BeginTransaction();
    for (int i = 0; i < 20000; ++i)
        db->ExecuteSql("INSERT INTO T (Name, Note) VALUES (?1, 'x')", {Value(std::to_string(i))});
    db->CommitTransaction();
    std::vector<std::int64_t> seen;
    {
        ProgressScope scope(*db, [&](std::int64_t scanned) { seen.push_back(scanned); });
        EXPECT_EQ(db->QueryInt("SELECT count(*) FROM T WHERE Note || Name <> ''"), 20000);
    }
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.back(), 0);
    EXPECT_LE(seen.back(), 20000);
    // Removed with the scope: nothing more is reported.
    const std::size_t calls = seen.size();
    db->QueryInt("SELECT count(*) FROM T WHERE Note || Name <> ''");
    EXPECT_EQ(seen.size(), calls);
}

TEST_F(RowReaderTest, DeleteAllRowsEmptiesLargeAndSmallTablesAndReportsLargeOnes) {
    struct Case {
        int rows;
        bool reports;
    } cases[] = {{60000, true}, {10, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        db->BeginTransaction();
        for (int i = 0; i < c.rows; ++i)
            db->ExecuteSql("INSERT INTO T (Name, Note) VALUES ('n', 'x')");
        db->CommitTransaction();
        db->ExecuteSql("DELETE FROM T WHERE ID % 1000 = 7");  // gaps do not matter
        std::vector<double> seen;
        DeleteAllRows(*db, "T", [&](double done) { seen.push_back(done); });
        EXPECT_EQ(db->QueryInt("SELECT count(*) FROM T"), 0);
        EXPECT_FALSE(db->InTransaction());
        EXPECT_EQ(!seen.empty(), c.reports);
        if (!seen.empty()) {
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
            EXPECT_GT(seen.size(), 10u);
            EXPECT_GE(seen.back(), 0.99);
            EXPECT_LE(seen.back(), 1.0);
        }
    }
}

}  // namespace
}  // namespace qv
