// The separate checker process and what the program reads of a file before the engine does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "StorageTestSupport.h"
#include "storage/BookSchema.h"
#include "storage/file/FileCheck.h"

namespace qv {
namespace {

using test::TempDir;

std::string Script(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.File(name);
    {
        std::ofstream out(path);
        out << "#!/bin/sh\n" << body << "\n";
    }
    ::chmod(path.c_str(), 0700);
    return path;
}

// Stand-ins for the checker: whatever it does, the program gets an answer and goes on.
TEST(FileChecker, CrashTimeoutAndGarbleAreRefusals) {
    TempDir dir;
    const std::string file = dir.File("Buch.MDB");
    std::ofstream(file) << "x";
    struct Case {
        const char* name;
        std::string body;
        const char* expected;  // part of the description
    } cases[] = {
        {"crash", "kill -SEGV $$", "abgestürzt (Signal 11)"},
        {"abort", "kill -ABRT $$", "abgestürzt (Signal 6)"},
        {"hang", "exec sleep 30", "dauerte zu lange"},
        {"garble", "echo JA", "keine verständliche Antwort"},
        {"exit", "exit 3", "mit Fehler 3 abgebrochen"},
    };
    for (const Case& c : cases) {
        const std::string checker = Script(dir, c.name, c.body);
        const CheckAnswer a =
            RunFileChecker(checker, file, "x'00'", std::chrono::milliseconds(700));
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_EQ(a.number, kErrUnknownObjects) << c.name;
        EXPECT_EQ(a.description.rfind(kUnknownObjectsText, 0), 0u) << a.description;
        EXPECT_NE(a.description.find(c.expected), std::string::npos) << a.description;
    }
    const CheckAnswer missing = RunFileChecker(dir.File("fehlt"), file, "");
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.description.find("Prüfprogramm"), std::string::npos);
}

// The key reaches the checker on its input, never on its command line or in its environment.
TEST(FileChecker, KeyGoesThroughThePipeOnly) {
    TempDir dir;
    const std::string file = dir.File("Buch.MDB");
    std::ofstream(file) << "x";
    const std::string seen = dir.File("seen");
    const std::string checker =
        Script(dir, "spy",
               "read key; { echo \"$key\"; echo \"$@\"; env; } > '" + seen + "'; printf 'OK\\n'");
    const CheckAnswer a = RunFileChecker(checker, file, "x'ABCDEF'");
    EXPECT_TRUE(a.ok) << a.description;
    std::ifstream in(seen);
    std::string first, rest, line;
    std::getline(in, first);
    while (std::getline(in, line)) rest += line + "\n";
    EXPECT_EQ(first, "x'ABCDEF'");
    EXPECT_EQ(rest.find("ABCDEF"), std::string::npos);
    EXPECT_NE(rest.find(file), std::string::npos);
}

// The checker is started before the key exists; a key that cannot be made stops it, and the
// failure reaches the caller.
TEST(FileChecker, KeyMadeAfterTheStartOrTheCheckerStopped) {
    TempDir dir;
    const std::string file = dir.File("Buch.MDB");
    std::ofstream(file) << "x";
    const std::string started = dir.File("started");
    const std::string checker = Script(dir, "late",
                                       "touch '" + started +
                                           "'; read key; printf '%s\\n' \"$key\" >&2; "
                                           "[ \"$key\" = \"x'0A0B'\" ] && printf 'OK\\n'");
    bool startedFirst = false;
    const CheckAnswer a = RunFileChecker(checker, file, [&] {
        for (int i = 0; i < 500 && !startedFirst; ++i) {
            startedFirst = ::access(started.c_str(), F_OK) == 0;
            if (!startedFirst) ::usleep(10000);
        }
        return std::string("x'0A0B'");
    });
    EXPECT_TRUE(startedFirst);
    EXPECT_TRUE(a.ok) << a.description;

    const std::string marker = dir.File("ran-on");
    const std::string waiting =
        Script(dir, "waiting", "read key; touch '" + marker + "'; printf 'OK\\n'");
    EXPECT_THROW(RunFileChecker(waiting, file,
                                []() -> std::string {
                                    throw EngineError(26, "Die Datei ist verschlüsselt.");
                                }),
                 EngineError);
    ::usleep(200000);
    EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "the checker went on without a key";
}

// The raw key opens the file as the passphrase does, with one derivation done by us.
TEST(FileChecker, RawKeyOpensTheBook) {
    TempDir dir;
    const std::string file = dir.File("Buch.MDB");
    CreateBookFile(file, "geheim");
    const std::string header = ReadFileHeader(file);
    ASSERT_EQ(header.size(), 16u);
    EXPECT_FALSE(IsPlainSqliteHeader(header));
    const std::string key = DeriveRawKey(header, "geheim");
    ASSERT_EQ(key.size(), 67u);
    auto db = Database::OpenDatabase(file, key);
    EXPECT_TRUE(db->HasTable("Daten"));
    EXPECT_TRUE(InspectDatabase(*db).empty());
    db->CloseDatabase();
    EXPECT_THROW(Database::OpenDatabase(file, DeriveRawKey(header, "anders")), EngineError);

    auto plain = Database::CreateDatabase(dir.File("Plain.MDB"));
    plain->AppendTable(DatenSpec());
    plain->CloseDatabase();
    EXPECT_TRUE(IsPlainSqliteHeader(ReadFileHeader(dir.File("Plain.MDB"))));
}

// A book linked to a CardDAV address book carries the sync's two tables: the check knows
// them, and refuses a table of that name with another layout.
TEST(FileChecker, SyncTablesPassOnlyInTheirOwnLayout) {
    TempDir dir;
    const std::string linked = dir.File("Sync.MDB");
    CreateBookFile(linked, "geheim");
    {
        auto db = Database::OpenDatabase(linked, "geheim");
        db->AppendTable(CardDavSpec());
        db->AppendTable(CardDavKartenSpec());
        EXPECT_TRUE(InspectDatabase(*db).empty());
    }
    const std::string forged = dir.File("Falsch.MDB");
    CreateBookFile(forged, "geheim");
    auto db = Database::OpenDatabase(forged, "geheim");
    db->AppendTable(CardDavSpec());
    db->ExecuteSql("CREATE TABLE \"CardDavKarten\" (\"IDNo\" INTEGER, \"Href\" TEXT)");
    const auto findings = InspectDatabase(*db);
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("CardDavKarten"), std::string::npos) << findings[0];
}

}  // namespace
}  // namespace qv
