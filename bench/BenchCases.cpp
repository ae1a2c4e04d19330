#include "BenchCases.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include "storage/Database.h"
#include "storage/file/EngineSupport.h"

extern char** environ;

namespace qv::bench {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double TimeCli(const Book& book, const std::string& script) {
    const std::string scriptFile = book.scratchDir + "/anchor.sql";
    const std::string outFile = book.scratchDir + "/anchor.out";
    {
        std::ofstream out(scriptFile, std::ios::binary);
        out << ".load " << QV_CLI_EXTENSION << "\n"
            << "PRAGMA key='" << book.password << "';\nPRAGMA cipher_page_size=4096;\n"
            << qv::detail::kSessionPragmas << "\n"
            << script;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, scriptFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string cli = QV_SQLCIPHER_CLI;
    std::string path = book.path;
    std::string bail = "-bail";
    char* argv[] = {cli.data(), bail.data(), path.data(), nullptr};
    const double start = Now();
    pid_t pid;
    int rc = posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + cli);
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = Now() - start;
    std::ifstream in(outFile);
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.find("Error") != std::string::npos)
        throw std::runtime_error("sqlcipher tool failed: " + output);
    return seconds;
}

namespace {

// open: OpenDatabase (key derivation, schema check), the address cursor in surname order and
// all 20 fields of the first address. Anchor: the tool starts, derives the key, reads the
// schema and prints the first address in surname order (process start and exit included).
double OpenOurs(const Book& book) {
    const double start = Now();
    auto db = Database::OpenDatabase(book.path, book.password);
    auto cursor = db->OpenTable("Daten");
    cursor->SetIndex("IZuname");
    std::size_t bytes = 0;
    for (int i = 0; i < 20; ++i) bytes += cursor->GetField(i).ToText().size();
    const double seconds = Now() - start;
    if (bytes == 0) throw std::runtime_error("empty first address");
    return seconds;
}

// Best plan: the first row straight from the surname index.
double OpenAnchor(const Book& book) {
    return TimeCli(book, "SELECT * FROM Daten ORDER BY Zuname, rowid LIMIT 1;\n");
}

// step: average of one MoveNext with all 20 fields read, over 10,000 moves in surname order
// (starting over at the first address at the end of a small book). No anchor: the tool has no
// cursor.
double StepOurs(const Book& book) {
    auto db = Database::OpenDatabase(book.path, book.password);
    auto cursor = db->OpenTable("Daten");
    cursor->SetIndex("IZuname");
    constexpr int kMoves = 10000;
    std::size_t bytes = 0;
    const double start = Now();
    for (int m = 0; m < kMoves; ++m) {
        cursor->MoveNext();
        if (cursor->AtEnd()) cursor->MoveFirst();
        for (int i = 0; i < 20; ++i) bytes += cursor->GetField(i).ToText().size();
    }
    const double seconds = (Now() - start) / kMoves;
    if (bytes == 0) throw std::runtime_error("no data read");
    return seconds;
}

// count: RecordCount on an open address cursor. Anchor: the tool's whole process for
// SELECT count(*) FROM Daten, which includes its start and the key derivation (~45 ms), so
// this ratio says little for small books.
double CountOurs(const Book& book) {
    auto db = Database::OpenDatabase(book.path, book.password);
    auto cursor = db->OpenTable("Daten");
    const double start = Now();
    const std::int64_t n = cursor->RecordCount();
    const double seconds = Now() - start;
    if (n != book.n) throw std::runtime_error("wrong count " + std::to_string(n));
    return seconds;
}

double CountAnchor(const Book& book) { return TimeCli(book, "SELECT count(*) FROM Daten;\n"); }

}  // namespace

double OpenBookOurs(const Book& book);    // OpenBookCase.cpp
double OpenBookAnchor(const Book& book);  // OpenBookCase.cpp

const std::vector<BenchCase>& Cases() {
    static const std::vector<BenchCase> cases = [] {
        std::vector<BenchCase> all = {
            {"open", OpenOurs, OpenAnchor, {}},
            {"step", StepOurs, nullptr, {}},
            {"count", CountOurs, CountAnchor, {}},
            {"openbook", OpenBookOurs, OpenBookAnchor, {}},
        };
        for (BenchCase& c : SearchCases()) all.push_back(std::move(c));
        for (BenchCase& c : ExchangeCases()) all.push_back(std::move(c));
        for (BenchCase& c : ServerCases()) all.push_back(std::move(c));
        for (BenchCase& c : ServerLoadCases()) all.push_back(std::move(c));
        return all;
    }();
    return cases;
}

}  // namespace qv::bench
