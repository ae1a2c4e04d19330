// The cases of the search and file commands: each runs the program's own routine (search
// window and RunSearch, ExportBook, ImportBook, WriteMailMergeFile) on an offscreen window
// system, beside the sqlcipher tool doing the same set-based or file work.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "AddressGenerator.h"
#include "BenchCases.h"
#include "records/Records.h"
#include "search/Search.h"
#include "search/SearchWindows.h"
#include "search/core/TextFormats.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"
#include "storage/Database.h"

namespace qv::bench {

namespace {

namespace fs = std::filesystem;

// The town the search looks for: one of 24 equally likely towns, about 4% of the book.
constexpr const char* kTown = "Wien";

// Answers every question with No (so no result window opens after the search), every error
// with Cancel, and every file dialog with the prepared path. Errors are counted.
class BenchDesktop : public Desktop {
public:
    QString file;
    int errors = 0;
    int informations = 0;

    MsgAnswer Message(const MessageRequest& r) override {
        if (r.icon == MsgIcon::Critical) {
            ++errors;
            std::fprintf(stderr, "%s: %s\n", qPrintable(r.title), qPrintable(r.text));
        }
        if (r.icon == MsgIcon::Information) ++informations;
        if (r.buttons == MsgButtons::YesNo) return MsgAnswer::No;
        if (r.buttons == MsgButtons::RetryCancel) return MsgAnswer::Cancel;
        return MsgAnswer::Ok;
    }
    std::optional<QString> FileDialog(const FileDialogRequest&) override { return file; }
    void PrinterSetup() override {}
    std::unique_ptr<PrintJob> StartPrint() override { return nullptr; }
    void OpenLink(const QString&) override {}
    void OpenHelp(const QString&) override {}
    void Beep() override {}
};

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
// by RunSearch. Anchor: the tool emptying the result table and running the INSERT ... SELECT
// with LIKE and the same order.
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
                                     "INSERT INTO \"adminSuche\" SELECT * FROM Daten WHERE Ort "
                                     "LIKE '%") +
                             kTown + "%' ORDER BY Zuname, Vorname;\n");
}

// export: ExportBook of the whole book in surname order. Anchor: the tool writing the same
// 19 columns in the same order with ";" separators to a file.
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

double ExportAnchor(const Book& book) {
    return TimeCli(book, ".mode list\n.separator ;\n.output " + book.scratchDir +
                             "/export-anchor.txt\nSELECT " + kExportColumns +
                             ", FotoFile FROM Daten ORDER BY Zuname, rowid;\n");
}

// import: ImportBook of N lines into an empty book. Anchor: the tool importing the same rows
// as CSV into the same schema in one transaction.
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

// mailmerge: WriteMailMergeFile over N results (every address of the book). Anchor: the tool
// writing the salutation words and the ten columns of the result table with ";" separators.
double MailMergeOurs(const Book& book) {
    BenchDesktop& desktop = Start();
    {
        auto db = Database::OpenDatabase(book.path, book.password);
        db->ExecuteSql("DELETE FROM \"adminSuche\"");
        db->ExecuteSql("INSERT INTO \"adminSuche\" SELECT * FROM Daten");
    }
    OpenIntoApp(book.path, book.password);
    desktop.file = Q(book.scratchDir + "/mailmerge-ours.txt");
    const double start = Now();
    WriteMailMergeFile();
    const double seconds = Now() - start;
    Check(desktop, App().ResultCount == book.n, "wrong number of results");
    return seconds;
}

double MailMergeAnchor(const Book& book) {
    return TimeCli(book, ".mode list\n.separator ;\n.output " + book.scratchDir +
                             "/mailmerge-anchor.txt\n"
                             "SELECT CASE Geschlecht WHEN 0 THEN 'Herr' WHEN 1 THEN 'Frau' ELSE "
                             "'' END, CASE Geschlecht WHEN 0 THEN 'Herrn' WHEN 1 THEN 'Frau' ELSE "
                             "'' END, CASE Geschlecht WHEN 0 THEN 'Sehr geehrter' WHEN 1 THEN "
                             "'Sehr geehrte' ELSE 'Sehr geehrte Damen und Herren' END, Vorname, "
                             "Zuname, Titel, Firma, Abteilung, Position, \"Straße\", PLZ, Ort, "
                             "Land FROM \"adminSuche\";\n");
}

}  // namespace

std::vector<BenchCase> SearchCases() {
    return {
        {"search", SearchOurs, SearchAnchor},
        {"export", ExportOurs, ExportAnchor},
        {"import", ImportOurs, ImportAnchor},
        {"mailmerge", MailMergeOurs, MailMergeAnchor},
    };
}

}  // namespace qv::bench
