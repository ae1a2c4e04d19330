// Reading a whole table in one statement: the same rows in the same order as the cursor's
// walk on both engines, sorts too large for memory spilled to private temporary files that are
// gone at once, the server's reader in batches inside its own or the caller's transaction,
// progress reported from inside long statements, large tables emptied in slices.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "EngineFixture.h"
#include "StorageTestSupport.h"
#include "storage/Database.h"
#include "storage/RowReader.h"
#include "storage/file/SqliteEngine.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::Engine;

class RowReaderTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        QV_REQUIRE_ENGINE(box);
        db = box.Create();
        TableSpec t;
        t.name = "T";
        t.fields = {{"ID", FieldType::Int32, 0, true, true},
                    {"Name", FieldType::Text, 50, false, true},
                    {"Note", FieldType::Text, 0, false, true}};
        t.indexes = {{"PrimaryKey", "ID", true, true}, {"IName", "Name", false, false}};
        db->AppendTable(t);
    }

    // n rows in one statement (a round trip per row would make the server's tests slow):
    // Name "Name <k>" with k running backwards in steps of 7919 modulo n, Note as given.
    void AddRows(int n, const std::string& note) {
        db->ExecuteSql(
            "INSERT INTO T (Name, Note) WITH RECURSIVE seq(k) AS (SELECT 0 UNION ALL "
            "SELECT k + 1 FROM seq WHERE k + 1 < ?1) "
            "SELECT 'Name ' || ((k * 7919) % ?1), ?2 FROM seq",
            {Value(n), Value(note)});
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

    bool File() const { return GetParam() == Engine::File; }

    test::EngineBox box{GetParam()};
    std::unique_ptr<Database> db;
};

INSTANTIATE_TEST_SUITE_P(Engines, RowReaderTest, ::testing::Values(Engine::File, Engine::Server),
                         test::EngineName);

TEST_P(RowReaderTest, GivesTheCursorsOrderForEveryIndexAndNone) {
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
    // Numbers come as numbers, a missing value as null, on both engines.
    c->SetIndex("IName");
    auto ids = c->ReadAll({"ID", "Name"});
    ASSERT_TRUE(ids->Next());
    EXPECT_TRUE(ids->Field(0).IsInt());
    EXPECT_TRUE(ids->Field(1).IsNull());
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

// Mappings of files in dir (a mapped spill file would keep the whole sort resident).
std::vector<std::string> MappedFilesIn(const std::string& dir) {
    std::vector<std::string> mapped;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(dir + "/") != std::string::npos) mapped.push_back(line);
    return mapped;
}

TEST_P(RowReaderTest, LargeSortsSpillToPrivateFilesThatAreRemovedAtOnce) {
    if (!File()) GTEST_SKIP() << "the server sorts in its own files";
    // Far more than the memory the sorter may use (kSessionPragmas).
    AddRows(40000, std::string(400, 'n'));
    const std::string temp = box.Dir().File("tmp");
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
                EXPECT_EQ(MappedFilesIn(temp), std::vector<std::string>());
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

TEST_P(RowReaderTest, ProgressHandlerIsCalledDuringALongStatementUntilRemoved) {
    AddRows(2000, "x");
    // Four million pairs: long enough on both engines for several calls.
    const std::string pairs = "SELECT count(*) FROM T a, T b WHERE a.ID < b.ID AND a.Note = b.Note";
    std::vector<std::int64_t> seen;
    {
        ProgressScope scope(*db, [&](std::int64_t scanned) { seen.push_back(scanned); });
        EXPECT_EQ(db->QueryInt(pairs), 2000 * 1999 / 2);
    }
    ASSERT_GE(seen.size(), 2u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    if (File()) {
        // The file engine counts the rows its scans walked.
        EXPECT_GT(seen.back(), 0);
        EXPECT_LE(seen.back(), 2000 + 2000 * 2000);
    }
    // Removed with the scope: nothing more is reported.
    const std::size_t calls = seen.size();
    db->QueryInt(pairs);
    EXPECT_EQ(seen.size(), calls);
}

TEST_P(RowReaderTest, ReadsInsideAndOutsideTheCallersTransactionAndLeavesItAsItWas) {
    AddRows(4500, "x");  // more than one batch of the server's reader
    auto c = db->OpenTable("T");
    c->SetIndex("IName");
    const auto expected = CursorWalk(*c);
    ASSERT_EQ(expected.size(), 4500u);
    EXPECT_EQ(ReaderWalk(*c), expected);
    EXPECT_FALSE(db->InTransaction());
    {
        // Stopped halfway: nothing stays open.
        auto reader = c->ReadAll({"ID"});
        for (int i = 0; i < 2100; ++i) ASSERT_TRUE(reader->Next());
        EXPECT_EQ(reader->Delivered(), 2100);
    }
    EXPECT_FALSE(db->InTransaction());
    db->BeginTransaction();
    EXPECT_EQ(ReaderWalk(*c), expected);
    EXPECT_EQ(ReaderWalk(*c), expected);  // twice in one transaction
    EXPECT_TRUE(db->InTransaction());
    db->ExecuteSql("DELETE FROM T WHERE ID <= 10");  // the transaction is still usable
    db->CommitTransaction();
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM T"), 4490);
}

TEST_P(RowReaderTest, TextsComeOutAsStoredWhateverTheyHold) {
    // What the server's text form escapes or could mistake for a null or an escape.
    const std::vector<Value> notes = {
        Value("Tab\there"),
        Value("Zeile 1\r\nZeile 2"),
        Value("C:\\Adressen\\"),
        Value("\\N"),
        Value("\\101 \\x41"),
        Value(""),
        Value(),
        Value("Ärger über Straße €"),
        Value(std::string(5000, 'x') + "\t"),
        Value("\b\f\v\\"),
        Value("N"),
    };
    for (const Value& note : notes)
        db->ExecuteSql("INSERT INTO T (Name, Note) VALUES ('n', ?1)", {note});
    auto c = db->OpenTable("T");
    auto reader = c->ReadAll({"Note", "ID", "Name"});
    for (const Value& note : notes) {
        ASSERT_TRUE(reader->Next());
        SCOPED_TRACE(reader->Field(1).ToInt());
        EXPECT_EQ(reader->Field(0).IsNull(), note.IsNull());
        if (!note.IsNull()) {
            EXPECT_EQ(reader->Field(0).ToText(), note.ToText());
        }
        EXPECT_EQ(reader->Field(2), Value("n"));
    }
    EXPECT_FALSE(reader->Next());
    EXPECT_FALSE(reader->Next());
}

TEST_P(RowReaderTest, OtherStatementsInTheMiddleOfAWalkLoseAndRepeatNothing) {
    AddRows(4500, "x");
    auto c = db->OpenTable("T");
    c->SetIndex("IName");
    const auto expected = CursorWalk(*c);
    for (const bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction);
        if (inTransaction) db->BeginTransaction();
        auto reader = c->ReadAll({"ID"});
        std::vector<std::int64_t> got;
        while (reader->Next()) {
            got.push_back(reader->Field(0).ToInt());
            // The window in between: a count, cursor moves, a write elsewhere.
            if (got.size() == 10 || got.size() == 2999) {
                EXPECT_EQ(db->QueryInt("SELECT count(*) FROM T"), 4500);
                c->MoveLast();
                c->MovePrevious();
                EXPECT_EQ(reader->Field(0).ToInt(), got.back());  // the row read stays
                EXPECT_EQ(db->InTransaction(), inTransaction);
            }
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(db->InTransaction(), inTransaction);
        if (inTransaction) {
            // Given up halfway: the caller's transaction goes on and stores its change.
            auto half = c->ReadAll({"ID"});
            for (int i = 0; i < 100; ++i) ASSERT_TRUE(half->Next());
            half.reset();
            db->ExecuteSql("UPDATE T SET Note = 'y' WHERE ID = 1");
            db->CommitTransaction();
            EXPECT_EQ(db->QueryInt("SELECT count(*) FROM T WHERE Note = 'y'"), 1);
        }
    }
}

// A statement from inside the progress handler, while the engine is in the middle of the one
// the handler was called for, is refused with a message; the walk and the connection go on.
TEST_P(RowReaderTest, StatementsFromTheProgressHandlerAreRefusedAndTheWalkGoesOn) {
    AddRows(20000, std::string(200, 'x'));
    auto c = db->OpenTable("T");
    c->SetIndex("IName");
    const auto expected = CursorWalk(*c);
    int refused = 0;
    std::vector<std::int64_t> got;
    {
        ProgressScope scope(*db, [&](std::int64_t) {
            if (refused < 3)
                test::ExpectEngineError([&] { db->QueryInt("SELECT count(*) FROM T"); },
                                        kErrMisuse);
            ++refused;
        });
        auto reader = c->ReadAll({"ID", "Note"});
        while (reader->Next()) got.push_back(reader->Field(0).ToInt());
    }
    EXPECT_GT(refused, 0);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM T"), 20000);
}

// An export's read transaction sees one state of the table from its first read to its end. On
// the server another user's write goes on meanwhile; a book file's reader holds writers off
// (they fail as busy after the usual wait, storing nothing).
TEST_P(RowReaderTest, AReadTransactionSeesOneStateWhileAnotherUserWrites) {
    AddRows(10, "x");
    db->BeginRead();
    EXPECT_TRUE(db->InTransaction());
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM T"), 10);
    auto other = box.Reopen();
    if (File()) {
        test::ExpectEngineError([&] { other->ExecuteSql("INSERT INTO T (Name) VALUES ('neu')"); },
                                kErrBusy);
    } else {
        other->ExecuteSql("INSERT INTO T (Name) VALUES ('neu')");
    }
    auto c = db->OpenTable("T");
    c->SetIndex("IName");
    EXPECT_EQ(ReaderWalk(*c).size(), 10u);
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM T"), 10);
    db->CommitTransaction();
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM T"), File() ? 10 : 11);
}

TEST_P(RowReaderTest, DeleteAllRowsEmptiesLargeAndSmallTablesAndReportsLargeOnes) {
    struct Case {
        int rows;
        bool reports;
    } cases[] = {{60000, true}, {10, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        if (c.rows > 0) AddRows(c.rows, "x");
        db->ExecuteSql("DELETE FROM T WHERE ID % 1000 = 7");  // gaps do not matter
        std::vector<double> seen;
        db->DeleteAllRows("t", [&](double done) { seen.push_back(done); });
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
