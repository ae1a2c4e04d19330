// The file commands: the mail-merge file and the results export of the result window, the
// book export and the import of the main window. Files are streamed line by line.
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "records/Records.h"
#include "search/ReadTransaction.h"
#include "search/Search.h"
#include "search/core/AtomicFile.h"
#include "search/core/TextFormats.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "shell/WaitProgress.h"
#include "storage/BookSchema.h"
#include "storage/FileCheck.h"
#include "storage/RowReader.h"

namespace {

const QString kIoError = "I/O Fehler:";
const QString kTextFilter = "Text Dateien (*.TXT)|*.TXT";
const QString kStartDir = "C:\\";
const QString kDefaultExt = "TXT";

std::FILE* OpenFile(const QString& path, const char* mode) {
    // A loop, a folder, a FIFO (which would block) or a device is named as what it is.
    if (const auto problem = qv::OrdinaryFileProblem(S(path)); problem && problem->error != ENOENT)
        throw qv::FileError(problem->error, problem->description);
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), mode);
    if (!file) {
        const int error = errno;
        throw qv::FileError(error, qv::FileErrorText(error));
    }
    return file;
}

// The columns 1 to last of AddressColumns() order (IDNo, never written, is not read).
std::vector<std::string> ColumnsUpTo(std::size_t last) {
    const std::vector<std::string>& all = qv::AddressColumns();
    return std::vector<std::string>(all.begin() + 1,
                                    all.begin() + static_cast<std::ptrdiff_t>(last) + 1);
}

struct ExportJob {
    qv::TableCursor* cursor = nullptr;
    std::int32_t count = 0;
    QString emptyText;
    QString emptyTitle;
    QString dialogTitle;
    QString presetName;
    QString waitText;
    bool header = false;          // the mail-merge file starts with its field names
    std::size_t lastColumn = 19;  // the last column a line uses, in AddressColumns() order
    std::string (*line)(const qv::AddressRow&) = nullptr;
};

// Runs the steps shared by the three writers: the empty test, the save dialog, the file
// written from the first to the last row, the cursor put back where it stood. Gives the path
// and the number of lines written, or nothing when the command was refused or cancelled; in
// that case the wait window is hidden, the file closed and a partly written file removed.
std::optional<std::pair<QString, std::int64_t>> RunExport(const ExportJob& job) {
    if (job.count < 1 || !job.cursor) {
        ShowMessage(job.emptyText, job.emptyTitle, MsgButtons::Ok, MsgIcon::Critical);
        return std::nullopt;
    }

    FileDialogRequest request;
    request.save = true;
    request.filter = kTextFilter;
    request.title = job.dialogTitle;
    request.startDir = kStartDir;
    request.defaultExt = kDefaultExt;
    request.presetName = job.presetName;
    request.overwritePrompt = true;
    request.hideReadOnly = true;
    request.noChangeDir = true;
    request.pathMustExist = true;
    request.noReadOnlyReturn = true;
    const std::optional<QString> chosen = TheDesktop().FileDialog(request);
    if (!chosen || chosen->isEmpty()) return std::nullopt;
    const QString path = *chosen;

    ShowWait(job.waitText);

    qv::TableCursor& cursor = *job.cursor;
    qv::Database& db = *App().BookDb;
    // One read transaction for the whole walk: the file shows one state of the table, also
    // when a failed step is retried.
    ReadTransaction snapshot(db);
    // The old file stays until the new one is complete; it is replaced in one rename.
    qv::AtomicFileWriter target(S(path));
    std::int64_t written = 0;
    WaitProgress progress(job.waitText);
    // A sorted walk reads the whole table before its first row: that is the first half.
    const double rows = std::max<double>(job.count, 1);
    double sortShare = 0;
    const qv::ProgressScope sorting(
        db, [&](std::int64_t scanned) { progress.Report(sortShare * scanned / rows); });
    // A failed write (a full disk) leaves the stream unusable: Retry starts the file over.
    using Outcome = WriteOutcome;
    const auto fileStep = [&](const auto& step) { return RunWriteStep(kIoError, step); };
    const auto write = [&]() -> Outcome {
        written = 0;
        if (!RunStep(kIoError, [&] { target.Start(); })) return Outcome::Cancelled;
        qv::LineWriter writer(target.File());
        if (job.header) {
            const Outcome o = fileStep([&] { writer.Write(qv::MailMergeHeader()); });
            if (o != Outcome::Done) return o;
        }
        // One statement hands out the rows in the cursor's order; the cursor stays where it is.
        std::unique_ptr<qv::RowReader> reader;
        if (!RunStep(kIoError, [&] { reader = cursor.ReadAll(ColumnsUpTo(job.lastColumn)); }))
            return Outcome::Cancelled;
        if (reader->Sorted()) sortShare = 0.5;
        qv::AddressRow row(qv::AddressColumns().size());
        for (;;) {
            bool more = false;
            if (!RunStep(kIoError, [&] { more = reader->Next(); })) return Outcome::Cancelled;
            if (!more) break;
            for (std::size_t i = 1; i <= job.lastColumn; ++i)
                row[i] = reader->Field(static_cast<int>(i - 1));
            const Outcome o = fileStep([&] { writer.Write(job.line(row)); });
            if (o != Outcome::Done) return o;
            ++written;
            progress.Report(sortShare + (1 - sortShare) * static_cast<double>(written) / rows);
        }
        return fileStep([&] { target.Commit(); });
    };
    Outcome outcome;
    while ((outcome = write()) == Outcome::StartOver) {
    }
    const bool ok = outcome == Outcome::Done;

    // Whatever happened, a temporary file goes away.
    target.Abandon();
    HideWait();
    if (!ok) return std::nullopt;
    return std::make_pair(path, written);
}

// The columns of the address text file, fields 1 to 19.
const char* const kImportColumns[qv::kImportFields] = {
    "Zuname", "Vorname", "Geschlecht", "Titel",   "Firma",         "Abteilung",     "Position",
    "Straße", "PLZ",     "Ort",        "Land",    "TelefonPrivat", "TelefonDienst", "Fax",
    "EMail",  "URL",     "Kennung",    "Hinweis", "FotoFile"};
constexpr int kGenderField = 2;

// Stores one split line as a new address. False when the user cancelled after an error.
// columns: the cursor's number of each field (-1: unknown, set by name for its message).
bool StoreLine(qv::TableCursor& cursor, const std::vector<int>& columns,
               std::vector<std::string>& fields) {
    if (!RunStep(kIoError, [&] { cursor.AddNew(); })) return false;
    for (int i = 0; i < qv::kImportFields; ++i) {
        std::string& field = fields[static_cast<std::size_t>(i)];
        qv::Value value;
        if (i == kGenderField) {
            value = qv::Value(field == "1" ? 1 : field == "2" ? 2 : 0);
        } else {
            value = qv::Value(std::move(field));  // the line's fields are not read again
        }
        const int column = columns[static_cast<std::size_t>(i)];
        if (!RunStep(kIoError, [&] {
                if (column >= 0) {
                    // Taken over only once stored: a retry still has the value.
                    cursor.SetField(column, std::move(value));
                } else {
                    cursor.SetField(kImportColumns[i], value);
                }
            })) {
            return false;
        }
    }
    return RunStep(kIoError, [&] { cursor.Update(); });
}

void ShowExportDone(const std::pair<QString, std::int64_t>& done, const QString& title) {
    ShowMessage(Num(done.second) + " Adressen wurden mit Erfolg in die " + "Datei: " + done.first +
                    " exportiert!",
                title, MsgButtons::Ok, MsgIcon::Information);
}

}  // namespace

void WriteMailMergeFile() {
    AppState& app = App();
    if (!app.BookDb) return;
    ExportJob job;
    job.cursor = app.ResultSet.get();
    job.count = app.ResultCount;
    job.emptyText =
        "Ergebnistabelle enthält keine Adressen, Ausgabefile kann nicht erzeugt werden!";
    job.emptyTitle = "Ergebnistabelle ist leer";
    job.dialogTitle = "File für Serienbriefe/Adreßetiketten erstellen";
    job.presetName = "SerBriefeUndEtiketten";
    job.waitText = "Seriendruck-Datei wird erstellt ....";
    job.header = true;
    job.lastColumn = 11;  // Geschlecht and the address, up to Land
    job.line = &qv::MailMergeLine;
    RunExport(job);
}

void ExportBook() {
    AppState& app = App();
    if (!app.BookDb) return;
    ExportJob job;
    job.cursor = app.AddressSet.get();
    job.count = app.AddressCount;
    job.emptyText = "Adreßbuch enthält keine Adressen, Ausgabedatei kann nicht erzeugt werden!";
    job.emptyTitle = "Adreßbuch ist leer";
    job.dialogTitle = "Datei zum Exportieren der Ergebnisdaten";
    job.presetName = "Adreßbuch";
    job.waitText = "Export-Datei wird erstellt ....";
    job.line = &qv::BookExportLine;
    if (const auto done = RunExport(job)) ShowExportDone(*done, "Adreßbuchdaten wurden exportiert");
}

void ExportResults() {
    AppState& app = App();
    if (!app.BookDb) return;
    ExportJob job;
    job.cursor = app.ResultSet.get();
    job.count = app.ResultCount;
    job.emptyText =
        "Ergebnistabelle enthält keine Adressen, Ausgabedatei kann nicht erzeugt werden!";
    job.emptyTitle = "Ergebnistabelle ist leer";
    job.dialogTitle = "Datei zum Exportieren der Ergebnisdaten";
    job.presetName = "SuchErgebnis";
    job.waitText = "Export-Datei wird erstellt ....";
    job.lastColumn = 18;  // up to Hinweis
    job.line = &qv::ResultExportLine;
    if (const auto done = RunExport(job)) ShowExportDone(*done, "Ergebnistabelle wurde exportiert");
}

void ImportBook() {
    AppState& app = App();
    if (!app.BookDb || !app.AddressSet) return;
    qv::Database& db = *app.BookDb;
    qv::TableCursor& cursor = *app.AddressSet;
    std::vector<int> columns;  // looked up once, not for every field of every line
    for (const char* name : kImportColumns) columns.push_back(cursor.ColumnIndex(name));

    FileDialogRequest request;
    request.save = false;
    request.filter = kTextFilter;
    request.title = "Eingabedatei auswählen";
    request.startDir = kStartDir;
    request.defaultExt = kDefaultExt;
    request.keepLastName = true;
    request.hideReadOnly = true;
    request.noChangeDir = true;
    request.noReadOnlyReturn = true;
    const std::optional<QString> chosen = TheDesktop().FileDialog(request);
    if (!chosen || chosen->isEmpty()) return;
    const QString path = *chosen;

    std::int64_t before = 0;
    if (!RunStep(kIoError, [&] { before = cursor.RecordCount(); })) return;
    ShowWait("Import-Datei wird gelesen ....");
    WaitProgress progress("Import-Datei wird gelesen ....");

    // One transaction for the whole file, committed when the command ends, also after a
    // cancel: the addresses stored until then stay.
    std::FILE* file = nullptr;
    bool began = false;
    std::int64_t stored = 0;  // lines this import stored (another program may add its own)
    const auto read = [&]() -> bool {
        if (!RunStep(kIoError, [&] { file = OpenFile(path, "rb"); })) return false;
        if (!RunStep(kIoError, [&] {
                db.BeginTransaction();
                began = true;
            })) {
            return false;
        }
        qv::LineReader reader(file);
        std::fseek(file, 0, SEEK_END);
        const double size = std::max<double>(static_cast<double>(std::ftell(file)), 1);
        std::rewind(file);
        std::string bytes;
        std::vector<std::string> fields;
        std::int64_t lineNumber = 0;
        for (;;) {
            bool more = false;
            if (!RunStep(kIoError, [&] { more = reader.Next(bytes); })) return false;
            if (!more) return true;
            ++lineNumber;
            // The file position asks the system: not for every line.
            if ((lineNumber & 255) == 0)
                progress.Report(static_cast<double>(std::ftell(file)) / size);
            const std::string line = qv::FromCp1252(bytes);
            if (!RunStep(kIoError, [&] { fields = qv::SplitImportLine(line, lineNumber); }))
                return false;
            if (!StoreLine(cursor, columns, fields)) return false;
            if (!db.InTransaction()) {
                // The engine rolled the transaction back after a failure the user retried:
                // the lines before are gone, this one was stored on its own.
                stored = 0;
                if (!RunStep(kIoError, [&] { db.BeginTransaction(); })) {
                    began = false;
                    ++stored;
                    return false;
                }
            }
            ++stored;
        }
    };
    bool ok = read();

    if (cursor.EditPending()) {
        try {
            cursor.CancelUpdate();
        } catch (const qv::EngineError&) {
        }
    }
    // After a full disk or an I/O error the engine may have rolled the transaction back
    // itself: then there is nothing to commit, and the lines stored in it are gone.
    if (began && !db.InTransaction()) {
        stored = 0;
    } else if (began && !RunStep(kIoError, [&] { db.CommitTransaction(); })) {
        ok = false;
        stored = 0;
        try {
            db.RollbackTransaction();
        } catch (const qv::EngineError&) {
        }
    }
    if (file) std::fclose(file);
    HideWait();

    // The counters follow the table, also when the import stopped halfway.
    std::int64_t after = before;
    try {
        after = cursor.RecordCount();
        app.AddressCount = static_cast<std::int32_t>(after);
        if (ok || after != before) {
            if (after > 0) {
                cursor.MoveFirst();
                app.AddressPos = 1;
            } else {
                app.AddressPos = 0;
            }
        }
    } catch (const qv::EngineError&) {
    }
    if (ok || after != before) ShowRecord();
    if (!ok) return;
    ShowMessage(
        Num(stored) + " Adressen wurden mit Erfolg in diese " + "Adreßbuchdatei importiert!",
        "Adreßbuchdaten wurden importiert", MsgButtons::Ok, MsgIcon::Information);
}
