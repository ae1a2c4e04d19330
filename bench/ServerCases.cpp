// The cases on a server book: open, openbook, step, count, search, export, import and mailmerge
// on a book in a schema of a throwaway PostgreSQL server reached over its Unix socket
// (scripts/bench starts it for "--cases server..." and names it in QV_PG_STATE). Each runs
// beside psql doing the same work with its best plan; the anchor SQL is written out below.
// The anchor's time is the sum of psql's own \timing of its statements (the round trip to the
// server included, psql's start and connection not), except for open and openbook, where
// connecting is part of the work and the whole psql process is timed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "AddressGenerator.h"
#include "BenchCases.h"
#include "BenchDesktop.h"
#include "ServerBench.h"
#include "books/Books.h"
#include "exchange/TextFormats.h"
#include "records/Records.h"
#include "search/Search.h"
#include "search/SearchWindows.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"
#include "storage/server/PgEngine.h"
#include "storage/server/ServerBook.h"
#include "storage/server/ServerMaintenance.h"
#include "support/Controls.h"

extern char** environ;

namespace qv::bench {

double OpenBookOurs(const Book& book);  // OpenBookCase.cpp

namespace {

namespace fs = std::filesystem;

const char* const kColumns =
    "\"Vorname\", \"Zuname\", \"Geschlecht\", \"Titel\", \"Firma\", \"Abteilung\", "
    "\"Position\", \"Straße\", \"PLZ\", \"Ort\", \"Land\", \"TelefonPrivat\", "
    "\"TelefonDienst\", \"Fax\", \"EMail\", \"URL\", \"Kennung\", \"Hinweis\", \"FotoFile\"";
const char* const kOrder = " ORDER BY \"Zuname\" NULLS FIRST, \"IDNo\"";

// The test server of scripts/pg-test-cluster: its socket folder is the state file's line.
ServerLink Link(const std::string& schema) {
    const char* state = std::getenv("QV_PG_STATE");
    std::ifstream in(state ? state : "");
    std::string dir;
    if (!std::getline(in, dir) || dir.empty())
        throw std::runtime_error("no server: run the server cases through scripts/bench");
    ServerLink link;
    link.keywords = {{"host", dir}, {"dbname", "qvtest"}, {"user", "qv"}};
    link.schema = schema;
    return link;
}

// The book as COPY wrote it, without "ordnen" (a schema of its own): for server-step-unordered.
bool g_unordered = false;
bool Unordered() { return g_unordered; }

std::string Schema(const Book& book) {
    return "bench" + std::to_string(book.n) + (Unordered() ? "u" : "");
}

std::string PsqlProgram() {
    std::string best = "/usr/bin/psql";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path p = e.path() / "bin" / "psql";
        if (fs::exists(p) && p.string() > best) best = p.string();
    }
    return best;
}

std::string Literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// Runs psql on the script in the schema; gives the sum of its \timing lines, or with whole
// the time of the whole process.
double TimePsql(const Book& book, const std::string& schema, const std::string& script,
                bool whole = false) {
    const ServerLink link = Link(schema);
    const std::string file = book.scratchDir + "/anchor.psql";
    const std::string out = book.scratchDir + "/anchor.psql.out";
    {
        std::ofstream s(file, std::ios::binary);
        s << "\\set ON_ERROR_STOP on\nSET search_path = " << schema << ";\n\\timing on\n" << script;
    }
    const double start = Now();
    const int status =
        WaitProgram(StartProgram({PsqlProgram(), "-X", "-q", "-h", link.keywords[0].second, "-U",
                                  "qv", "-d", "qvtest", "-f", file},
                                 out, true));
    const double seconds = Now() - start;
    std::ifstream in(out);
    const std::string output((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (status != 0) throw std::runtime_error("psql failed: " + output.substr(0, 2000));
    if (whole) return seconds;
    double sum = 0;
    const std::regex timing("Time: ([0-9.]+) ms");
    for (std::sregex_iterator it(output.begin(), output.end(), timing), end; it != end; ++it)
        sum += std::stod((*it)[1]) / 1000;
    if (sum <= 0) throw std::runtime_error("psql reported no timing: " + output.substr(0, 500));
    return sum;
}

// The generated addresses as CSV for COPY, the same ones the file book holds.
std::string AddressCsv(const Book& book) {
    const std::string path = book.scratchDir + "/server-" + std::to_string(book.n) + ".csv";
    if (fs::exists(path)) return path;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write " + path);
    AddressGenerator generator;
    std::string line;
    for (std::int64_t i = 0; i < book.n; ++i) {
        const Address a = generator.Next();
        line.clear();
        for (std::size_t c = 0; c < a.size(); ++c) {
            if (c) line += ';';
            if (c == 2) {
                line += a[c];
                continue;
            }
            line += '"';
            for (char ch : a[c]) line += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            line += '"';
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fclose(out);
    return path;
}

// A new, empty server book in the schema, with admin; gives its link file.
std::string EmptyServerBook(const Book& book, const std::string& schema) {
    ServerLink admin = Link("public");
    PgDatabase::Connect(admin)->ExecuteSql("DROP SCHEMA IF EXISTS " + QuoteIdentifier(schema) +
                                           " CASCADE");
    CreateServerBook(Link(schema))
        ->ExecuteSql("INSERT INTO Users (Name, Password, Level) VALUES ('admin', '', 0)");
    const std::string linkFile = book.scratchDir + "/" + schema + ".QVS";
    std::ofstream(linkFile) << FormatLink(Link(schema));
    return linkFile;
}

// The server book of N addresses (made once per size, by COPY); gives its link file.
std::string ServerBookOf(const Book& book) {
    const std::string schema = Schema(book);
    const std::string linkFile = book.scratchDir + "/" + schema + ".QVS";
    try {
        if (fs::exists(linkFile) &&
            PgDatabase::Connect(Link(schema))->QueryInt("SELECT count(*) FROM Daten") == book.n)
            return linkFile;
    } catch (const EngineError&) {
    }
    EmptyServerBook(book, schema);
    TimePsql(book, schema,
             std::string("\\copy \"Daten\" (") + kColumns + ") FROM " + Literal(AddressCsv(book)) +
                 " WITH (FORMAT csv, DELIMITER ';')\nANALYZE;\n",
             true);
    // As the administrator keeps a large book: in surname order ("quorvane-server ordnen").
    if (!Unordered()) ReorderAddresses(*PgDatabase::Connect(Link(schema)));
    return linkFile;
}

Book OnServer(const Book& book) {
    Book server = book;
    server.path = ServerBookOf(book);
    return server;
}

using ServerDesktop = BenchDesktop;

// The program with the server book open through its link file, admin signed in.
ServerDesktop& OpenInProgram(const Book& book, const std::string& linkFile) {
    static int argc = 1;
    static char name[] = "quorvane_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!QApplication::instance()) new QApplication(argc, argv);  // ends with the process
    auto owned = std::make_unique<ServerDesktop>();
    ServerDesktop& desktop = *owned;
    SetDesktop(std::move(owned));
    SetProgramDir(Q(book.scratchDir));
    MainForm()->show();
    OpenBook(Q(linkFile), false);
    if (!App().BookOpen) throw std::runtime_error("server book not opened");
    return desktop;
}

void Check(const ServerDesktop& desktop, bool ok, const char* what) {
    if (desktop.errors > 0 || !ok) throw std::runtime_error(what);
}

// The command once before it is timed, as in a session in use. The first command of a session
// also builds the code-page table, loads the wait window's font and reads the schema's names,
// about 20 ms once; psql's figure, from its own timing, leaves out its start as well.
template <typename Command>
void WarmUp(ServerDesktop& desktop, Command command) {
    command();
    Check(desktop, true, "warm-up failed");
}

// open: connecting, the address cursor in surname order and the 20 fields of the first
// address. Anchor, whole psql process:
//   SELECT * FROM "Daten" ORDER BY "Zuname" NULLS FIRST, "IDNo" LIMIT 1;
double OpenOurs(const Book& book) {
    const std::string linkFile = ServerBookOf(book);
    const double start = Now();
    auto db = Database::OpenDatabase(linkFile, "");
    auto cursor = db->OpenTable("Daten");
    cursor->SetIndex("IZuname");
    std::size_t bytes = 0;
    for (int i = 0; i < 20; ++i) bytes += cursor->GetField(i).ToText().size();
    const double seconds = Now() - start;
    if (bytes == 0) throw std::runtime_error("empty first address");
    return seconds;
}

double OpenAnchor(const Book& book) {
    ServerBookOf(book);
    return TimePsql(book, Schema(book),
                    std::string("SELECT * FROM \"Daten\"") + kOrder + " LIMIT 1;\n", true);
}

// openbook: the program's OpenBook on the link file, to the first address shown. Anchor,
// whole psql process: the first address as in open, and SELECT count(*) FROM "Daten";
double OpenBookServerOurs(const Book& book) { return OpenBookOurs(OnServer(book)); }

double OpenBookAnchor(const Book& book) {
    ServerBookOf(book);
    return TimePsql(book, Schema(book),
                    std::string("SELECT * FROM \"Daten\"") + kOrder +
                        " LIMIT 1;\nSELECT count(*) FROM \"Daten\";\n",
                    true);
}

// step: one MoveNext with all 20 fields, averaged over 10,000 moves in surname order, each side
// in a freshly started server with nothing of the book in any cache. Anchor:
// the same 10,000 keyset steps as one prepared statement, executed with each row's key:
//   PREPARE step(text, int) AS SELECT * FROM "Daten" WHERE ("Zuname", "IDNo") > ($1, $2)
//     ORDER BY "Zuname" NULLS FIRST, "IDNo" LIMIT 1;
//   EXECUTE step('<Zuname>', <IDNo>);   -- 10,000 times
constexpr int kMoves = 10000;

double StepOurs(const Book& book) {
    const std::string linkFile = ServerBookOf(book);
    RestartServerCold();
    auto db = Database::OpenDatabase(linkFile, "");
    auto cursor = db->OpenTable("Daten");
    cursor->SetIndex("IZuname");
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

double StepAnchor(const Book& book) {
    auto db = Database::OpenDatabase(ServerBookOf(book), "");
    auto cursor = db->OpenTable("Daten");
    cursor->SetIndex("IZuname");
    std::string script =
        "\\o /dev/null\nPREPARE step(text, int) AS SELECT * FROM \"Daten\" WHERE "
        "(\"Zuname\", \"IDNo\") > ($1, $2)" +
        std::string(kOrder) + " LIMIT 1;\n";
    for (int m = 0; m < kMoves; ++m) {
        script += "EXECUTE step(" + Literal(cursor->GetField("Zuname").ToText()) + ", " +
                  cursor->GetField("IDNo").ToText() + ");\n";
        cursor->MoveNext();
        if (cursor->AtEnd()) cursor->MoveFirst();
    }
    cursor.reset();
    db.reset();
    RestartServerCold();
    return TimePsql(book, Schema(book), script) / kMoves;
}

// step-unordered: the same on the book as COPY wrote it, in the order of the generator (the
// surnames at random), as before "quorvane-server ordnen".
template <double (*Step)(const Book&)>
double OnUnorderedBook(const Book& book) {
    g_unordered = true;
    struct Reset {
        ~Reset() { g_unordered = false; }
    } reset;
    return Step(book);
}

// count: RecordCount on an open cursor. Anchor: SELECT count(*) FROM "Daten";
double CountOurs(const Book& book) {
    auto db = Database::OpenDatabase(ServerBookOf(book), "");
    auto cursor = db->OpenTable("Daten");
    const double start = Now();
    const std::int64_t n = cursor->RecordCount();
    const double seconds = Now() - start;
    if (n != book.n) throw std::runtime_error("wrong count " + std::to_string(n));
    return seconds;
}

double CountAnchor(const Book& book) {
    ServerBookOf(book);
    return TimePsql(book, Schema(book), "\\o /dev/null\nSELECT count(*) FROM \"Daten\";\n");
}

// search: "enthält" Wien in Ort, overwrite ticked, by the search window's RunSearch. Anchor:
//   DELETE FROM "adminSuche";
//   INSERT INTO "adminSuche" (<19 columns and IDNo>) SELECT ... FROM "Daten"
//     WHERE lower("Ort" COLLATE "und-x-icu") LIKE '%wien%'
//     ORDER BY "Zuname", "Vorname", "IDNo";
double SearchOurs(const Book& book) {
    ServerDesktop& desktop = OpenInProgram(book, ServerBookOf(book));
    StartSearch();
    Ctl<QLineEdit>(SearchForm(), "txtOrt")->setText("Wien");
    Ctl<QCheckBox>(SearchForm(), "chkOE")->setChecked(true);
    WarmUp(desktop, [] {
        RunSearch();
        StartSearch();
        Ctl<QLineEdit>(SearchForm(), "txtOrt")->setText("Wien");
        Ctl<QCheckBox>(SearchForm(), "chkOE")->setChecked(true);
        Ctl<QCheckBox>(SearchForm(), "chkDel")->setChecked(true);
    });
    const double start = Now();
    RunSearch();
    const double seconds = Now() - start;
    const std::int64_t found = App().ResultCount;
    Check(desktop, found * 100 >= book.n * 3 && found * 100 <= book.n * 6, "search found too few");
    return seconds;
}

double SearchAnchor(const Book& book) {
    ServerBookOf(book);
    const std::string columns = std::string("\"IDNo\", ") + kColumns;
    return TimePsql(book, Schema(book),
                    "DELETE FROM \"adminSuche\";\nINSERT INTO \"adminSuche\" (" + columns +
                        ") SELECT " + columns +
                        " FROM \"Daten\" WHERE lower(\"Ort\" COLLATE \"und-x-icu\") LIKE '%wien%' "
                        "ORDER BY \"Zuname\", \"Vorname\", \"IDNo\";\n");
}

// export: ExportBook of the whole book in surname order. Anchor:
//   COPY (SELECT <19 columns> FROM "Daten" ORDER BY "Zuname" NULLS FIRST, "IDNo")
//     TO STDOUT (FORMAT csv, DELIMITER ';');   -- into a file
double ExportOurs(const Book& book) {
    ServerDesktop& desktop = OpenInProgram(book, ServerBookOf(book));
    desktop.file = Q(book.scratchDir + "/server-export-ours.txt");
    WarmUp(desktop, ExportBook);
    const double start = Now();
    ExportBook();
    const double seconds = Now() - start;
    Check(desktop, desktop.informations == 2, "export failed");
    return seconds;
}

double ExportAnchor(const Book& book) {
    ServerBookOf(book);
    return TimePsql(book, Schema(book),
                    "\\o " + book.scratchDir + "/server-export-anchor.txt\nCOPY (SELECT " +
                        std::string(kColumns) + " FROM \"Daten\"" + kOrder +
                        ") TO STDOUT (FORMAT csv, DELIMITER ';');\n\\o\n");
}

// import: ImportBook of N lines into a server book that holds one imported line (the warm-up).
// Anchor, into an empty one:
//   \copy "Daten" (<19 columns>) FROM '<the same addresses as CSV>' (FORMAT csv, DELIMITER ';')
double ImportOurs(const Book& book) {
    // The address text file of the N addresses, as the program's export writes it.
    const std::string text = book.scratchDir + "/server-import-" + std::to_string(book.n) + ".txt";
    if (!fs::exists(text)) {
        std::FILE* out = std::fopen(text.c_str(), "wb");
        if (!out) throw std::runtime_error("cannot write " + text);
        LineWriter writer(out);
        AddressGenerator generator;
        AddressRow row(20);
        for (std::int64_t i = 0; i < book.n; ++i) {
            const Address a = generator.Next();
            for (std::size_t c = 0; c < a.size(); ++c) {
                std::string v = a[c];
                for (char& ch : v)  // what one line of the format cannot carry
                    if (ch == ';' || ch == '"' || ch == '\r' || ch == '\n') ch = ' ';
                row[c + 1] = c == 2 ? Value(std::stoi(v)) : Value(v);
            }
            writer.Write(BookExportLine(row));
        }
        writer.Flush();
        std::fclose(out);
    }
    ServerDesktop& desktop = OpenInProgram(book, EmptyServerBook(book, "benchimport"));
    const std::string one = book.scratchDir + "/server-import-one.txt";
    {
        std::ofstream line(one, std::ios::binary);
        line << "\"Warm\";\"Up\";\"0\"\r\n";
    }
    desktop.file = Q(one);
    WarmUp(desktop, ImportBook);
    desktop.file = Q(text);
    const double start = Now();
    ImportBook();
    const double seconds = Now() - start;
    Check(desktop, App().AddressCount == book.n + 1, "import incomplete");
    return seconds;
}

double ImportAnchor(const Book& book) {
    EmptyServerBook(book, "benchimportpsql");
    return TimePsql(book, "benchimportpsql",
                    std::string("\\copy \"Daten\" (") + kColumns + ") FROM " +
                        Literal(AddressCsv(book)) + " WITH (FORMAT csv, DELIMITER ';')\n");
}

// mailmerge: WriteMailMergeFile over N results (every address). Anchor:
//   COPY (SELECT CASE "Geschlecht" ... END, ..., "Land" FROM "adminSuche" ORDER BY qv_rowid)
//     TO STDOUT (FORMAT csv, DELIMITER ';');   -- into a file
double MailMergeOurs(const Book& book) {
    const std::string linkFile = ServerBookOf(book);
    {
        auto db = Database::OpenDatabase(linkFile, "");
        db->ExecuteSql("DELETE FROM adminSuche");
        const std::string columns = std::string("\"IDNo\", ") + kColumns;
        db->ExecuteSql("INSERT INTO adminSuche (" + columns + ") SELECT " + columns +
                       " FROM Daten");
    }
    ServerDesktop& desktop = OpenInProgram(book, linkFile);
    desktop.file = Q(book.scratchDir + "/server-mailmerge-ours.txt");
    WarmUp(desktop, WriteMailMergeFile);
    const double start = Now();
    WriteMailMergeFile();
    const double seconds = Now() - start;
    Check(desktop, App().ResultCount == book.n, "wrong number of results");
    return seconds;
}

double MailMergeAnchor(const Book& book) {
    ServerBookOf(book);
    return TimePsql(
        book, Schema(book),
        "\\o " + book.scratchDir +
            "/server-mailmerge-anchor.txt\nCOPY (SELECT CASE \"Geschlecht\" WHEN 0 THEN 'Herr' "
            "WHEN 1 THEN 'Frau' ELSE '' END, CASE \"Geschlecht\" WHEN 0 THEN 'Herrn' WHEN 1 THEN "
            "'Frau' ELSE '' END, CASE \"Geschlecht\" WHEN 0 THEN 'Sehr geehrter' WHEN 1 THEN "
            "'Sehr geehrte' ELSE 'Sehr geehrte Damen und Herren' END, \"Vorname\", \"Zuname\", "
            "\"Titel\", \"Firma\", \"Abteilung\", \"Position\", \"Straße\", \"PLZ\", \"Ort\", "
            "\"Land\" FROM \"adminSuche\" ORDER BY qv_rowid) TO STDOUT (FORMAT csv, DELIMITER "
            "';');\n\\o\n");
}

}  // namespace

ServerLink BenchServerLink(const std::string& schema) { return Link(schema); }

pid_t StartProgram(const std::vector<std::string>& args, const std::string& output,
                   bool errorsToo) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (errorsToo) posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

int WaitProgram(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string BenchServerBook(const Book& book) { return ServerBookOf(book); }

void RestartServerCold() {
    const char* script = std::getenv("QV_PG_CLUSTER");
    const char* state = std::getenv("QV_PG_STATE");
    if (script == nullptr || state == nullptr) return;
    // The server started anew must not keep this process's pipe to the harness (nor its
    // connections) open: the harness reads that pipe to its end.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(e.path().filename().c_str());
        if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (WaitProgram(StartProgram({script, "cold", state}, "/dev/null")) != 0)
        throw std::runtime_error("the server did not come back after the restart");
}

double ServerImportSeconds(const Book& book) {
    double seconds = 0;
    long peakKb = 0;
    if (!MeasureInChild("server-import", book, seconds, peakKb))
        throw std::runtime_error("server-import failed");
    return seconds;
}

std::vector<BenchCase> ServerCases() {
    return {
        {"server-open", OpenOurs, OpenAnchor, {}},
        {"server-openbook", OpenBookServerOurs, OpenBookAnchor, {}},
        {"server-step", StepOurs, StepAnchor, {}},
        {"server-step-unordered", OnUnorderedBook<StepOurs>, OnUnorderedBook<StepAnchor>, {}},
        {"server-count", CountOurs, CountAnchor, {}},
        {"server-search", SearchOurs, SearchAnchor, {}},
        {"server-export", ExportOurs, ExportAnchor, {}},
        {"server-import", ImportOurs, ImportAnchor, {}},
        {"server-mailmerge", MailMergeOurs, MailMergeAnchor, {}},
    };
}

}  // namespace qv::bench
