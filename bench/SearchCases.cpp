// The cases of the search and file commands: each runs the program's own routine (search
// window and RunSearch, ExportBook, ImportBook, WriteMailMergeFile) on an offscreen window
// system, beside the sqlcipher tool doing the same set-based or file work.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "AddressGenerator.h"
#include "BenchCases.h"
#include "BenchDesktop.h"
#include "exchange/TextFormats.h"
#include "records/Records.h"
#include "search/Search.h"
#include "search/SearchWindows.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"
#include "storage/Database.h"
#include "support/Controls.h"

namespace qv::bench {

namespace {

namespace fs = std::filesystem;

// The town the search looks for: one of 24 equally likely towns, about 4% of the book.
constexpr const char* kTown = "Wien";

BenchDesktop& Start() {
    static int argc = 1;
    static char name[] = "quorvane_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the measuring process ends right after the case, and tearing the
    // window system down at exit would outlive Qt's own thread storage.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
    static BenchDesktop* desktop = nullptr;
    if (!desktop) {
        auto owned = std::make_unique<BenchDesktop>();
        desktop = owned.get();
        SetDesktop(std::move(owned));
    }
    return *desktop;
}

// AppState as after opening the book and signing in as admin.
void OpenIntoApp(const std::string& path, const std::string& password) {
    AppState& app = App();
    app.BookDb = Database::OpenDatabase(path, password);
    app.BookPath = Q(path);
    app.BookTitle = Q(fs::path(path).filename().string());
    app.AddressSet = app.BookDb->OpenTable("Daten");
    app.AddressSet->SetIndex("IZuname");
    app.UsersSet = app.BookDb->OpenTable("Users");
    app.ResultSet = app.BookDb->OpenTable(ResultTableName("admin"));
    app.AddressCount = static_cast<std::int32_t>(app.AddressSet->RecordCount());
    app.AddressPos = app.AddressCount > 0 ? 1 : 0;
    app.ResultCount = static_cast<std::int32_t>(app.ResultSet->RecordCount());
    app.ResultPos = app.ResultCount > 0 ? 1 : 0;
    app.UserName = "admin";
    app.UserLevel = 0;
    app.BookOpen = true;
    UpdateCommandState();
    MainForm()->show();
    ShowRecord();
}

void Check(const BenchDesktop& desktop, bool ok, const char* what) {
    if (desktop.errors > 0 || !ok) throw std::runtime_error(what);
}

// The columns the address text file holds, as the generator gives them, cleaned of what the
// format cannot carry (a semicolon, a double quote or a line break inside a value) so that
// every generated address is one line of 19 fields.
AddressRow ImportRow(const Address& a) {
    AddressRow row(20);
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::string v = a[i];
        for (char& c : v) {
            if (c == ';') c = ',';
            if (c == '"') c = '\'';
            if (c == '\r' || c == '\n') c = ' ';
        }
        row[i + 1] = i == 2 ? Value(std::stoi(v)) : Value(v);
    }
    return row;
}

// The same N addresses as an address text file (ours) and as UTF-8 CSV (the tool's).
void EnsureImportFiles(const Book& book, std::string& ours, std::string& csv) {
    ours = book.scratchDir + "/import-" + std::to_string(book.n) + ".txt";
    csv = book.scratchDir + "/import-" + std::to_string(book.n) + ".csv";
    if (fs::exists(ours) && fs::exists(csv)) return;
    std::FILE* a = std::fopen(ours.c_str(), "wb");
    std::FILE* b = std::fopen(csv.c_str(), "wb");
    if (!a || !b) throw std::runtime_error("cannot write the import files");
    LineWriter writer(a);
    AddressGenerator generator;
    for (std::int64_t i = 0; i < book.n; ++i) {
        const std::string line = BookExportLine(ImportRow(generator.Next()));
        writer.Write(line);
        std::fputs(line.c_str(), b);
        std::fputc('\n', b);
    }
    writer.Flush();
    std::fclose(a);
    std::fclose(b);
}

std::string EmptyBook(const Book& book, const char* name) {
    const std::string path = book.scratchDir + "/" + name;
    fs::remove(path);
    CreateBookFile(path, book.password);
    return path;
}

// search: "enthält" Wien in Ort with the overwrite box ticked, copied into the result table
// by RunSearch. Anchor, the best plan for the same rows in the same order: one scan with the
// program's own pattern function (LIKE folds ASCII only, another predicate), the hits sorted
// afterwards (the unary plus keeps the surname index out of the ordering):
//   DELETE FROM "adminSuche";
//   INSERT INTO "adminSuche" SELECT * FROM Daten WHERE qv_match(Ort, '*Wien*')
//     ORDER BY +Zuname, +Vorname, +IDNo;
double SearchOurs(const Book& book) {
    BenchDesktop& desktop = Start();
    OpenIntoApp(book.path, book.password);
    StartSearch();
    QWidget* form = SearchForm();
    Ctl<QLineEdit>(form, "txtOrt")->setText(kTown);
    Ctl<QCheckBox>(form, "chkOE")->setChecked(true);
    const double start = Now();
    RunSearch();
    const double seconds = Now() - start;
    const std::int64_t found = App().ResultCount;
    Check(desktop, found * 100 >= book.n * 3 && found * 100 <= book.n * 6, "search found too few");
    return seconds;
}

double SearchAnchor(const Book& book) {
    return TimeCli(book, std::string("DELETE FROM \"adminSuche\";\n"
                                     "INSERT INTO \"adminSuche\" SELECT * FROM Daten WHERE "
                                     "qv_match(Ort, '*") +
                             kTown + "*') ORDER BY +Zuname, +Vorname, +IDNo;\n");
}

// export: ExportBook of the whole book in surname order; the anchor (below) writes the same
// file, byte for byte, and the two are compared after every run.
double ExportOurs(const Book& book) {
    BenchDesktop& desktop = Start();
    OpenIntoApp(book.path, book.password);
    desktop.file = Q(book.scratchDir + "/export-ours.txt");
    const double start = Now();
    ExportBook();
    const double seconds = Now() - start;
    Check(desktop, desktop.informations == 1, "export failed");
    return seconds;
}

const char* const kExportColumns =
    "Zuname, Vorname, Geschlecht, Titel, Firma, Abteilung, Position, \"Straße\", PLZ, Ort, "
    "Land, TelefonPrivat, TelefonDienst, Fax, EMail, URL, Kennung, Hinweis";

// The quoted fields of a line joined in SQL: "a";"b";... (null as an empty field).
std::string QuotedFields(const std::vector<std::string>& columns) {
    std::string sql = "'\"'";
    for (std::size_t i = 0; i < columns.size(); ++i)
        sql += (i ? " || '\";\"' || ifnull(" : " || ifnull(") + columns[i] + ", '')";
    return sql + " || '\"'";
}

// The tool writes the same bytes as the program: the line in code page 1252 (qv_cp1252 of
// the extension) with a carriage return before the tool's own line feed.
std::string FileScript(const std::string& out, const std::string& select) {
    return ".mode list\n.output " + out + "\n" + select;
}

const std::vector<std::string> kExportList = {
    "Zuname",     "Vorname", "Geschlecht", "Titel",   "Firma",         "Abteilung",     "Position",
    "\"Straße\"", "PLZ",     "Ort",        "Land",    "TelefonPrivat", "TelefonDienst", "Fax",
    "EMail",      "URL",     "Kennung",    "Hinweis", "FotoFile"};

void SameFiles(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 16), q(1 << 16);
    std::streamsize total = 0;
    for (;;) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
            throw std::runtime_error(a + " and " + b + " differ");
        total += x.gcount();
        if (x.gcount() == 0) break;
    }
    if (total == 0) throw std::runtime_error(a + " is empty");
}

// Anchor, the best plan for the same file: one scan of the table, sorted afterwards (the
// sorter spills to temporary files), each line built and converted by the tool:
//   SELECT qv_cp1252('"' || ifnull(Zuname, '') || '";"' || ... || '"' || char(13))
//     FROM Daten ORDER BY +Zuname, +rowid;
double ExportAnchor(const Book& book) {
    return TimeCli(book, FileScript(book.scratchDir + "/export-anchor.txt",
                                    "SELECT qv_cp1252(" + QuotedFields(kExportList) +
                                        " || char(13)) FROM Daten ORDER BY +Zuname, +rowid;\n"));
}

void ExportCheck(const Book& book) {
    SameFiles(book.scratchDir + "/export-ours.txt", book.scratchDir + "/export-anchor.txt");
}

// import: ImportBook of N lines into an empty book. Anchor: the tool importing the same rows
// as CSV into the same schema in one transaction (.import into a temporary table, then one
// INSERT ... SELECT into Daten: the tool's fastest way to fill a table with an
// auto-increment key from a file; the rows get the same numbers in the same order).
double ImportOurs(const Book& book) {
    BenchDesktop& desktop = Start();
    std::string ours, csv;
    EnsureImportFiles(book, ours, csv);
    OpenIntoApp(EmptyBook(book, "import-ours.mdb"), book.password);
    desktop.file = Q(ours);
    const double start = Now();
    ImportBook();
    const double seconds = Now() - start;
    Check(desktop, App().AddressCount == book.n, "import incomplete");
    return seconds;
}

double ImportAnchor(const Book& book) {
    std::string ours, csv;
    EnsureImportFiles(book, ours, csv);
    Book target = book;
    target.path = EmptyBook(book, "import-anchor.mdb");
    std::string columns;
    for (int i = 1; i <= 19; ++i) columns += (i > 1 ? ", c" : "c") + std::to_string(i);
    return TimeCli(
        target, "CREATE TEMP TABLE imp(" + columns +
                    ");\n.mode csv\n.separator ;\nBEGIN;\n"
                    ".import " +
                    csv +
                    " imp\n"
                    "INSERT INTO Daten (" +
                    kExportColumns +
                    ", FotoFile) SELECT c1, c2, "
                    "CASE c3 WHEN '1' THEN 1 WHEN '2' THEN 2 ELSE 0 END, c4, c5, c6, c7, c8, c9, "
                    "c10, c11, c12, c13, c14, c15, c16, c17, c18, c19 FROM imp;\nCOMMIT;\n");
}

// Every address of the book as the admin's results (not measured; skipped when they are
// there already).
void FillResults(const Book& book) {
    auto db = Database::OpenDatabase(book.path, book.password);
    if (db->QueryInt("SELECT count(*) FROM \"adminSuche\"") == book.n &&
        db->QueryInt("SELECT max(rowid) - min(rowid) + 1 FROM \"adminSuche\"") == book.n)
        return;
    db->ExecuteSql("DELETE FROM \"adminSuche\"");
    db->ExecuteSql("INSERT INTO \"adminSuche\" SELECT * FROM Daten");
}

// mailmerge: WriteMailMergeFile over N results (every address of the book).
double MailMergeOurs(const Book& book) {
    BenchDesktop& desktop = Start();
    FillResults(book);
    OpenIntoApp(book.path, book.password);
    desktop.file = Q(book.scratchDir + "/mailmerge-ours.txt");
    const double start = Now();
    WriteMailMergeFile();
    const double seconds = Now() - start;
    Check(desktop, App().ResultCount == book.n, "wrong number of results");
    return seconds;
}

// Anchor, the best plan for the same file: the header, then one scan of the result table in
// its order, each line built and converted by the tool:
//   SELECT qv_cp1252(CASE Geschlecht WHEN 0 THEN '"Herr";"Herrn";"Sehr geehrter"' ... END
//     || ';"' || ifnull(Vorname, '') || ... || '"' || char(13)) FROM "adminSuche" ORDER BY rowid;
double MailMergeAnchor(const Book& book) {
    FillResults(book);
    const std::string header =
        "'\"Anrede\";\"AnAnrede\";\"SehrG.\";\"Vorname\";\"Zuname\";\"Titel\";\"Firma\";"
        "\"Abteilung\";\"Position\";\"Straße\";\"PLZ\";\"Ort\";\"Land\"'";
    const std::string salutation =
        "CASE Geschlecht WHEN 0 THEN '\"Herr\";\"Herrn\";\"Sehr geehrter\"' WHEN 1 THEN "
        "'\"Frau\";\"Frau\";\"Sehr geehrte\"' WHEN 2 THEN '\"\";;\"Sehr geehrte Damen und "
        "Herren\"' ELSE '\"\";\"\";\"\"' END";
    return TimeCli(book,
                   FileScript(book.scratchDir + "/mailmerge-anchor.txt",
                              "SELECT qv_cp1252(" + header + " || char(13));\nSELECT qv_cp1252(" +
                                  salutation + " || ';' || " +
                                  QuotedFields({"Vorname", "Zuname", "Titel", "Firma", "Abteilung",
                                                "Position", "\"Straße\"", "PLZ", "Ort", "Land"}) +
                                  " || char(13)) FROM \"adminSuche\" ORDER BY rowid;\n"));
}

void MailMergeCheck(const Book& book) {
    SameFiles(book.scratchDir + "/mailmerge-ours.txt", book.scratchDir + "/mailmerge-anchor.txt");
}

// A surname no generated address has: the search finds nothing through the surname index.
constexpr const char* kNoName = "Xqzyvw";

// delresults: every address of the book in the admin's results, then a search with the
// overwrite box ticked that finds nothing (one index lookup): the time is that of emptying the
// results. Anchor:
//   DELETE FROM "adminSuche";
//   INSERT INTO "adminSuche" SELECT * FROM Daten WHERE Zuname = 'Xqzyvw' ORDER BY +Zuname, ...;
double DelResultsOurs(const Book& book) {
    BenchDesktop& desktop = Start();
    FillResults(book);
    OpenIntoApp(book.path, book.password);
    StartSearch();
    QWidget* form = SearchForm();
    Ctl<QLineEdit>(form, "txtZuname")->setText(kNoName);
    Ctl<QCheckBox>(form, "chkZG")->setChecked(true);
    const double start = Now();
    RunSearch();
    const double seconds = Now() - start;
    Check(desktop, App().ResultCount == 0, "results not emptied");
    return seconds;
}

double DelResultsAnchor(const Book& book) {
    FillResults(book);
    return TimeCli(book, std::string("DELETE FROM \"adminSuche\";\n"
                                     "INSERT INTO \"adminSuche\" SELECT * FROM Daten WHERE "
                                     "Zuname = '") +
                             kNoName + "' ORDER BY +Zuname, +Vorname, +IDNo;\n");
}

// resultstep: one "Nächste gefundene Adresse" in the result window (move, all fields shown,
// info line), averaged over up to 1,000 steps through N results. No anchor: the tool has no
// cursor; compare the figure across sizes.
double ResultStepOurs(const Book& book) {
    BenchDesktop& desktop = Start();
    FillResults(book);
    OpenIntoApp(book.path, book.password);
    ManageResults();
    if (ResultForm() == nullptr) throw std::runtime_error("no result window");
    const int steps = static_cast<int>(std::min<std::int64_t>(1000, book.n - 1));
    const double start = Now();
    for (int i = 0; i < steps; ++i) NavigateResults(NavNext);
    const double seconds = (Now() - start) / steps;
    Check(desktop, App().ResultPos == steps + 1, "steps lost");
    return seconds;
}

}  // namespace

std::vector<BenchCase> SearchCases() {
    return {
        {"search", SearchOurs, SearchAnchor, {}},
        {"export", ExportOurs, ExportAnchor, ExportCheck},
        {"import", ImportOurs, ImportAnchor, {}},
        {"mailmerge", MailMergeOurs, MailMergeAnchor, MailMergeCheck},
        {"resultstep", ResultStepOurs, nullptr, {}},
        {"delresults", DelResultsOurs, DelResultsAnchor, {}},
    };
}

}  // namespace qv::bench
