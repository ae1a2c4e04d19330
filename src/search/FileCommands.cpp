// The file commands of the address text file and the mail-merge file: the mail-merge file and
// the results export of the result window, the book export and the import of the main window.
#include "exchange/Pipelines.h"
#include "records/Records.h"
#include "search/ExchangeRunner.h"
#include "search/Search.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "storage/BookSchema.h"

namespace {

// The label and its pattern are separated by a bar, with none at the end, because ImportBook
// appends a second pair that starts with its own bar.
const QString kTextFilter = "Text Dateien (*.TXT)|*.TXT";
const QString kStartDir = "C:\\";
const QString kDefaultExt = "TXT";
const QString kResultsEmpty =
    "Ergebnistabelle enthält keine Adressen, Ausgabedatei kann nicht erzeugt werden!";

// Fills the request for both directions, so the exports and the import share one filter, start
// folder and default extension.
FileDialogRequest TextDialog(const QString& title, const QString& presetName) {
    FileDialogRequest request;
    request.filter = kTextFilter;
    request.title = title;
    request.startDir = kStartDir;
    request.defaultExt = kDefaultExt;
    request.presetName = presetName;
    return request;
}

// A writer of the address text file or the mail-merge file over the cursor.
std::optional<std::pair<QString, std::int64_t>> RunTextExport(
    qv::TableCursor* cursor, std::int32_t count, const QString& emptyText,
    const QString& emptyTitle, const QString& dialogTitle, const QString& presetName,
    const QString& waitText, std::string (*line)(const qv::AddressRow&), qv::Col lastColumn,
    bool mailMergeHeader) {
    // The cursor and its count come from the caller as a pair and must describe the same table.
    ExportCommand command;
    command.cursor = cursor;
    command.count = count;
    command.emptyText = emptyText;
    command.emptyTitle = emptyTitle;
    command.dialog = TextDialog(dialogTitle, presetName);
    command.waitText = waitText;
    // The format lives on this stack frame and the lambda below captures it by reference, so the
    // command may be used only until this function returns. The lambda ignores its argument and
    // hands out the same object at each call.
    qv::TextLinesExport format(line, lastColumn, mailMergeHeader);
    command.format = [&](int) -> qv::ExportFormat& { return format; };
    return RunExportCommand(command);
}

}  // namespace

void WriteMailMergeFile() {
    AppState& app = App();
    if (!app.BookDb) return;
    // The returned name and count are dropped here, so this command shows no completion message of
    // its own, unlike the two exports. kColLand matches the last field that MailMergeLine writes,
    // and true asks for the header line.
    RunTextExport(app.ResultSet.get(), app.ResultCount,
                  "Ergebnistabelle enthält keine Adressen, Ausgabefile kann nicht "
                  "erzeugt werden!",
                  "Ergebnistabelle ist leer", "File für Serienbriefe/Adreßetiketten erstellen",
                  "SerBriefeUndEtiketten", "Seriendruck-Datei wird erstellt ....",
                  &qv::MailMergeLine, qv::kColLand, true);
}

void ExportBook() {
    AppState& app = App();
    if (!app.BookDb) return;
    // BookExportLine ends with the photo file, hence kColFotoFile; the line function and the last
    // column have to be changed together.
    const auto done = RunTextExport(
        app.AddressSet.get(), app.AddressCount,
        "Adreßbuch enthält keine Adressen, Ausgabedatei kann nicht erzeugt werden!",
        "Adreßbuch ist leer", "Datei zum Exportieren der Ergebnisdaten", "Adreßbuch",
        "Export-Datei wird erstellt ....", &qv::BookExportLine, qv::kColFotoFile, false);
    // An empty result means there is no finished export to announce, so the command ends silently.
    if (done)
        ShowMessage(ExportDoneText(*done), "Adreßbuchdaten wurden exportiert", MsgButtons::Ok,
                    MsgIcon::Information);
}

void ExportResults() {
    AppState& app = App();
    if (!app.BookDb) return;
    // ResultExportLine stops one field earlier than the book export, so the last column is
    // kColHinweis.
    const auto done = RunTextExport(
        app.ResultSet.get(), app.ResultCount, kResultsEmpty, "Ergebnistabelle ist leer",
        "Datei zum Exportieren der Ergebnisdaten", "SuchErgebnis",
        "Export-Datei wird erstellt ....", &qv::ResultExportLine, qv::kColHinweis, false);
    if (done)
        ShowMessage(ExportDoneText(*done), "Ergebnistabelle wurde exportiert", MsgButtons::Ok,
                    MsgIcon::Information);
}

void ImportBook() {
    qv::TextFileImport format;
    ImportCommand command;
    command.dialog = TextDialog("Eingabedatei auswählen", QString());
    command.dialog.filter += "|Alle Dateien (*)|*";
    command.waitText = "Import-Datei wird gelesen ....";
    // The command keeps only a pointer, so format must outlive the RunImportCommand call.
    command.format = &format;
    const auto outcome = RunImportCommand(command);
    // Both levels are checked: there may be no outcome at all, or one that is not marked done.
    // Neither reports a number of stored addresses.
    if (!outcome || !outcome->done) return;
    ShowMessage(Num(outcome->stored) + " Adressen wurden mit Erfolg in diese " +
                    "Adreßbuchdatei importiert!",
                "Adreßbuchdaten wurden importiert", MsgButtons::Ok, MsgIcon::Information);
}
