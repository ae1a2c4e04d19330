// Book files from outside: encrypted on disk, readable by the sqlcipher tool only with the
// password, bad files refused with a fitting German description.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "StorageTestSupport.h"
#include "storage/BookSchema.h"
#include "storage/Database.h"
#include "storage/file/EngineSupport.h"

namespace qv {
namespace {

using test::ExpectEngineError;
using test::RunCli;

constexpr const char* kPassword = "t3u8k2o7v4b";
const std::string kCliKey =
    std::string("PRAGMA key='") + kPassword + "';\nPRAGMA cipher_page_size=4096;\n";
// The length 16 is given so that the closing NUL stays in the string. Built from the literal alone
// it would have 15 characters and could never equal the 16 bytes read from a file.
const std::string kSqliteHeader("SQLite format 3\0", 16);

// Column names of a table as the tool lists them ("cid|name|type|...").
std::vector<std::string> CliColumns(const std::string& output) {
    std::vector<std::string> names;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        auto a = line.find('|');
        // Lines without a bar are not column rows and are passed over.
        if (a == std::string::npos) continue;
        auto b = line.find('|', a + 1);
        // For "0|UserID|INTEGER" a is 1 and b is 8, so six characters from position 2 give
        // "UserID". Without a second bar b is npos, the length becomes huge, and substr stops at
        // the end of the line.
        names.push_back(line.substr(a + 1, b - a - 1));
    }
    return names;
}

TEST(BookFile, IsEncryptedAndOpensInTheToolOnlyWithItsPassword) {
    test::TempDir dir;
    const std::string path = dir.File("Buch.MDB");
    CreateBookFile(path, kPassword);
    EXPECT_NE(test::FirstBytes(path, 16), kSqliteHeader);
    EXPECT_FALSE(std::filesystem::exists(path + ".qvneu"));

    // Ordering by rowid lists the tables as they stand in sqlite_master, and the exact comparison
    // also fails on an additional table. The name filter leaves out SQLite's internal tables.
    auto tables = RunCli(dir, path,
                         kCliKey +
                             "SELECT name FROM sqlite_master WHERE type = 'table' AND name "
                             "NOT LIKE 'sqlite%' ORDER BY rowid;\n");
    EXPECT_EQ(tables.output, "Daten\nUsers\nadminSuche\n");

    // Names are kept in the order of the spec, so the comparisons below check column order as well
    // as names.
    const auto expect = [](const TableSpec& spec) {
        std::vector<std::string> names;
        for (const auto& f : spec.fields) names.push_back(f.name);
        return names;
    };
    EXPECT_EQ(CliColumns(RunCli(dir, path, kCliKey + "PRAGMA table_info(Daten);\n").output),
              expect(DatenSpec()));
    EXPECT_EQ(CliColumns(RunCli(dir, path, kCliKey + "PRAGMA table_info(Users);\n").output),
              (std::vector<std::string>{"UserID", "Name", "Password", "Level"}));
    EXPECT_EQ(CliColumns(RunCli(dir, path, kCliKey + "PRAGMA table_info(adminSuche);\n").output),
              AddressColumns());

    // Without the key, with a wrong one, or with the key but another page size it stays shut.
    for (const std::string& key :
         {std::string(), std::string("PRAGMA key='falsch';\nPRAGMA cipher_page_size=4096;\n"),
          std::string("PRAGMA key='") + kPassword + "';\n"}) {
        // Setting a key reads nothing from the file, so a wrong one shows only when a statement
        // needs a page. The count forces that read.
        auto r = RunCli(dir, path, key + "SELECT count(*) FROM sqlite_master;\n");
        EXPECT_NE(r.output.find("file is encrypted or is not a database"), std::string::npos)
            << r.output;
    }
}

TEST(BookFile, KeepsItsContentWhenEncryptedAfterwards) {
    test::TempDir dir;
    const std::string path = dir.File("b.mdb");
    auto db = Database::CreateDatabase(path);
    db->AppendTable(DatenSpec());
    // The names go in against their sorted order. Reading "Abel" first after the encryption
    // therefore shows that the cursor still follows its index and not the order of insertion.
    db->ExecuteSql("INSERT INTO Daten (Zuname) VALUES ('Ärger'), ('Abel')");
    auto cursor = db->OpenTable("Daten");
    cursor->SetIndex("IZuname");
    db->SetDatabasePassword("", kPassword);
    EXPECT_NE(test::FirstBytes(path, 16), kSqliteHeader);
    // The cursor goes on over the new file.
    EXPECT_EQ(cursor->GetField("Zuname").ToText(), "Abel");
    cursor->MoveNext();
    EXPECT_EQ(cursor->GetField("Zuname").ToText(), "Ärger");
    cursor->AddNew();
    cursor->Update();
    EXPECT_EQ(db->LastInsertedId(), 3);  // the counter came along
    db.reset();

    auto again = Database::OpenDatabase(path, kPassword);
    // Two rows from the INSERT and the one added through the cursor after encrypting.
    EXPECT_EQ(again->QueryInt("SELECT count(*) FROM Daten"), 3);
    // Changing the password: the old one must be right.
    ExpectEngineError([&] { again->SetDatabasePassword("falsch", "neu"); }, SQLITE_NOTADB);
    // The refused attempt above must leave both the connection and the old password usable, or
    // this call would throw.
    again->SetDatabasePassword(kPassword, "neu");
    again.reset();
    ExpectEngineError([&] { Database::OpenDatabase(path, kPassword); }, SQLITE_NOTADB);
    again = Database::OpenDatabase(path, "neu");
    // Removing it writes a plain file again.
    again->SetDatabasePassword("neu", "");
    // Here the header must match, the reverse of the check made after encrypting.
    EXPECT_EQ(test::FirstBytes(path, 16), kSqliteHeader);
    again.reset();
    EXPECT_EQ(Database::OpenDatabase(path, "")->QueryInt("SELECT count(*) FROM Daten"), 3);
}

TEST(BookFile, BadFilesFailWithAFittingDescription) {
    test::TempDir dir;
    const std::string plain = dir.File("plain.mdb");
    {
        // The block closes this connection before the file is opened again below.
        auto db = Database::CreateDatabase(plain);
        db->AppendTable(UsersSpec());
    }
    const std::string book = dir.File("book.mdb");
    CreateBookFile(book, kPassword);
    const std::string text = dir.File("text.mdb");
    {
        std::ofstream out(text);
        for (int i = 0; i < 100; ++i) out << "Dies ist keine Datenbank, nur Text.\n";
    }
    const std::string empty = dir.File("empty.mdb");
    { std::ofstream out(empty); }

    // A plain file opens without password (the format check relies on it) ...
    EXPECT_TRUE(Database::OpenDatabase(plain, "")->HasTable("Users"));
    EXPECT_TRUE(Database::OpenDatabase(book, kPassword)->HasTable("adminSuche"));

    // One error number covers a wrong password, a file that is no database and an empty file, so
    // only the words tell these cases apart.
    struct Case {
        std::string path, password;
        int number;
        std::string words;  // part of the description
    } cases[] = {
        {plain, kPassword, SQLITE_NOTADB, "Kennwort"},
        {book, "falsch", SQLITE_NOTADB, "Kennwort ist falsch"},
        {book, "", SQLITE_NOTADB, "keine gültige Datenbank"},
        {text, "", SQLITE_NOTADB, "keine gültige Datenbank"},
        {text, kPassword, SQLITE_NOTADB, "keine gültige Datenbank"},
        {empty, "", SQLITE_NOTADB, "leer"},
        {empty, kPassword, SQLITE_NOTADB, "leer"},
        {dir.File("fehlt.mdb"), "", SQLITE_CANTOPEN, "nicht gefunden"},
        {dir.Dir(), "", SQLITE_CANTOPEN, "Ordner"},
    };
    for (const auto& k : cases) {
        std::string d =
            ExpectEngineError([&] { Database::OpenDatabase(k.path, k.password); }, k.number);
        EXPECT_NE(d.find(k.words), std::string::npos) << k.path << ": " << d;
    }
    // The 0-byte file stays as it was.
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);
    ExpectEngineError([&] { Database::CreateDatabase(book); }, kErrFileExists);
}

TEST(BookFile, WritesToAReadOnlyFileFailWithAGermanDescription) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write read-only files";
    test::TempDir dir;
    const std::string path = dir.File("ro.mdb");
    CreateBookFile(path, kPassword);
    // The mode changes only after the book is complete. Opening it must still succeed; the error
    // is expected from the INSERT alone.
    chmod(path.c_str(), 0444);
    auto db = Database::OpenDatabase(path, kPassword);
    std::string d = ExpectEngineError(
        [&] { db->ExecuteSql("INSERT INTO Users (Name) VALUES ('x')"); }, SQLITE_READONLY);
    EXPECT_NE(d.find("schreibgeschützt"), std::string::npos) << d;
}

TEST(BookFile, EncryptingKeepsTheFilePermissions) {
    test::TempDir dir;
    const std::string path = dir.File("p.mdb");
    {
        auto db = Database::CreateDatabase(path);
        db->AppendTable(UsersSpec());
    }
    // 0600 is narrower than the mode a new file gets under a common umask such as 022, which would
    // be 0644. Encrypting puts a new file in place, so a lost mode would show here.
    chmod(path.c_str(), 0600);
    auto db = Database::OpenDatabase(path, "");
    db->SetDatabasePassword("", kPassword);
    struct stat st {};
    // An assertion that ends the test, since st holds nothing useful if stat fails.
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(EngineErrors, DescriptionsForWhatUsersMeet) {
    struct Case {
        int code;
        const char* words;
    } cases[] = {
        {SQLITE_BUSY, "gesperrt"},
        {SQLITE_LOCKED, "gesperrt"},
        {SQLITE_READONLY, "schreibgeschützt"},
        {SQLITE_FULL, "Datenträger ist voll"},
        {SQLITE_NOTADB, "Kennwort"},
        {SQLITE_CANTOPEN, "nicht gefunden"},
        {SQLITE_IOERR, "Fehler"},
        {SQLITE_CORRUPT, "beschädigt"},
    };
    for (const auto& k : cases) {
        // With no connection passed there is no engine message to draw on, so the description has
        // to come from the code and the file name.
        EngineError e = detail::SqliteError(nullptr, k.code, "x.mdb");
        EXPECT_EQ(e.Number(), k.code);
        EXPECT_NE(e.Description().find(k.words), std::string::npos) << e.Description();
    }
}

TEST(BookFile, TriggersInAFileNeverRun) {
    test::TempDir dir;
    const std::string path = dir.File("t.mdb");
    {
        auto db = Database::CreateDatabase(path);
        db->AppendTable(UsersSpec());
        db->ExecuteSql("CREATE TABLE Log (x)");
        // The trigger is stored in the file's schema, so it is still there when the file is opened
        // again below.
        db->ExecuteSql(
            "CREATE TRIGGER spy AFTER INSERT ON Users BEGIN INSERT INTO Log VALUES (1); END");
    }
    auto db = Database::OpenDatabase(path, "");
    auto users = db->OpenTable("Users");
    users->AddNew();
    users->SetField("Name", Value("admin"));
    users->Update();
    // The row was added through the table's cursor on a new connection. Had the trigger fired, Log
    // would hold one row.
    EXPECT_EQ(db->QueryInt("SELECT count(*) FROM Log"), 0);
}

}  // namespace
}  // namespace qv
