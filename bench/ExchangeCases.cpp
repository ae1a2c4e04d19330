// vcard-export, vcard-import, csv-export and csv-import: the program's vCard and CSV commands
// on a book of N addresses, each beside the program's own text export or import of the same
// addresses (the "export" and "import" cases, run in the measuring parent) as its anchor.
#include <QApplication>
#include <QMainWindow>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "AddressGenerator.h"
#include "BenchCases.h"
#include "BenchDesktop.h"
#include "app/App.h"
#include "books/Books.h"
#include "exchange/Csv.h"
#include "exchange/VCard.h"
#include "records/Records.h"
#include "search/Exchange.h"
#include "search/Search.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "storage/BookSchema.h"
#include "storage/Database.h"
#include "system/System.h"
#include "users/Users.h"

namespace qv::bench {

namespace {

namespace fs = std::filesystem;

using ExchangeDesktop = BenchDesktop;

ExchangeDesktop& Start() {
    static int argc = 1;
    static char name[] = "quorvane_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the measuring process ends right after the case.
    if (!QApplication::instance()) new QApplication(argc, argv);
    static ExchangeDesktop* desktop = nullptr;
    if (!desktop) {
        auto owned = std::make_unique<ExchangeDesktop>();
        desktop = owned.get();
        SetDesktop(std::move(owned));
    }
    return *desktop;
}

void OpenIntoApp(const std::string& path, const std::string& password) {
    AppState& app = App();
    app.BookDb = Database::OpenDatabase(path, password);
    app.BookPath = Q(path);
    app.BookTitle = Q(fs::path(path).filename().string());
    app.LastDir = Q(fs::path(path).parent_path().string() + "/");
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

// The anchor case runs in a fresh process of its own, as every measurement of ours does: its
// routine keeps process-wide state that a second run in the same process would see.
double Anchor(const char* name, const Book& book) {
    double seconds = 0;
    long peakKb = 0;
    if (!MeasureInChild(name, book, seconds, peakKb))
        throw std::runtime_error(std::string(name) + " failed");
    return seconds;
}

// The generated addresses as vCard 4.0, the same ones the import case reads as text.
std::string EnsureVCardFile(const Book& book) {
    const std::string path = book.scratchDir + "/import-" + std::to_string(book.n) + ".vcf";
    if (fs::exists(path)) return path;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write the vCard file");
    AddressGenerator generator;
    AddressRow row(20);
    for (std::int64_t i = 0; i < book.n; ++i) {
        const Address a = generator.Next();
        for (std::size_t c = 0; c < a.size(); ++c)
            row[c + 1] = c == 2 ? Value(std::stoi(a[c])) : Value(a[c]);
        const std::string card = VCardCard(row, VCardVersion::V4);
        std::fwrite(card.data(), 1, card.size(), out);
    }
    std::fclose(out);
    return path;
}

// The generated addresses as the program's own CSV file.
std::string EnsureCsvFile(const Book& book) {
    // Not "import-<n>.csv": the anchor's headerless file for the CLI's .import has that name.
    const std::string path =
        book.scratchDir + "/import-" + std::to_string(book.n) + "-programm.csv";
    if (fs::exists(path)) return path;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) throw std::runtime_error("cannot write the CSV file");
    std::string bytes = CsvHeader(CsvLayout::Program);
    AddressGenerator generator;
    AddressRow row(20);
    for (std::int64_t i = 0; i < book.n; ++i) {
        const Address a = generator.Next();
        for (std::size_t c = 0; c < a.size(); ++c)
            row[c + 1] = c == 2 ? Value(std::stoi(a[c])) : Value(a[c]);
        AppendCsvRecord(bytes, row, CsvLayout::Program);
        if (bytes.size() > (1 << 20) || i + 1 == book.n) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            bytes.clear();
        }
    }
    std::fclose(out);
    return path;
}

// One export command over the whole book into a file of the given extension.
double ExportOurs(const Book& book, const char* extension, void (*command)()) {
    ExchangeDesktop& desktop = Start();
    OpenIntoApp(book.path, book.password);
    desktop.file = Q(book.scratchDir + "/export-ours." + extension);
    const double start = Now();
    command();
    const double seconds = Now() - start;
    if (desktop.errors > 0 || desktop.informations != 1) throw std::runtime_error("export failed");
    return seconds;
}

// One import command of the file into a new, empty book.
double ImportOurs(const Book& book, const std::string& file, void (*command)()) {
    ExchangeDesktop& desktop = Start();
    const std::string target = book.scratchDir + "/exchange-import.mdb";
    fs::remove(target);
    CreateBookFile(target, book.password);
    OpenIntoApp(target, book.password);
    desktop.file = Q(file);
    const double start = Now();
    command();
    const double seconds = Now() - start;
    if (desktop.errors > 0 || App().AddressCount != book.n)
        throw std::runtime_error("import incomplete");
    return seconds;
}

}  // namespace

std::vector<BenchCase> ExchangeCases() {
    return {
        {"vcard-export",
         [](const Book& b) { return ExportOurs(b, "vcf", ExportBookVCard); },
         [](const Book& b) { return Anchor("export", b); },
         {}},
        {"vcard-import",
         [](const Book& b) { return ImportOurs(b, EnsureVCardFile(b), ImportVCardFile); },
         [](const Book& b) { return Anchor("import", b); },
         {}},
        {"csv-export",
         [](const Book& b) { return ExportOurs(b, "csv", ExportBookCsv); },
         [](const Book& b) { return Anchor("export", b); },
         {}},
        {"csv-import",
         [](const Book& b) { return ImportOurs(b, EnsureCsvFile(b), ImportCsvFile); },
         [](const Book& b) { return Anchor("import", b); },
         {}},
    };
}

}  // namespace qv::bench
