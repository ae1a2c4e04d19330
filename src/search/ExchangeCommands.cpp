// vCard and CSV export of the book and of the results; vCard and CSV import into the open
// book. The formats and the pipelines live in src/exchange.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstdio>

#include "exchange/Pipelines.h"
#include "records/Records.h"
#include "search/ExchangeRunner.h"
#include "search/Search.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"

namespace {

const QString kBookEmpty =
    "Adreßbuch enthält keine Adressen, Ausgabedatei kann nicht erzeugt werden!";
const QString kResultsEmpty =
    "Ergebnistabelle enthält keine Adressen, Ausgabedatei kann nicht erzeugt werden!";
// Every import dialog offers every file besides the format's own.
const QString kAllFiles = "|Alle Dateien (*)|*";

[[noreturn]] void ThrowErrno() {
    // A call can fail without setting errno; EIO then stands in, so the error never carries the
    // number 0.
    const int error = errno != 0 ? errno : EIO;
    throw qv::FileError(error, qv::FileErrorText(error));
}

// The bytes of an address's photo file when it can be read and is not larger than the limit;
// tooBig tells a photo left out for its size.
std::string ReadPhoto(const std::string& stored, bool& tooBig) {
    // Only the size test sets this flag. A missing or unreadable file also gives empty bytes but
    // leaves it false, so the two cases stay apart for the caller.
    tooBig = false;
    const QFileInfo info(ResolvePhotoPath(Q(stored)));
    if (!info.isFile()) return {};
    if (static_cast<std::uintmax_t>(info.size()) > qv::kMaxEmbeddedPhoto) {
        tooBig = true;
        return {};
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Reads at most the limit, even if the file has grown since the size test.
    return file.read(static_cast<qint64>(qv::kMaxEmbeddedPhoto)).toStdString();
}

// The part of an export that depends on the table: book or results.
struct Table {
    // Borrowed from AppState, which keeps ownership; null when there is no such table, which
    // RunExportCommand refuses like an empty one.
    qv::TableCursor* cursor;
    std::int64_t count;
    QString emptyText;
    QString emptyTitle;
    QString presetName;
};

Table Book() {
    const AppState& app = App();
    return {app.AddressSet.get(), app.AddressCount, kBookEmpty, "Adreßbuch ist leer", "Adreßbuch"};
}

Table Results() {
    const AppState& app = App();
    return {app.ResultSet.get(), app.ResultCount, kResultsEmpty, "Ergebnistabelle ist leer",
            "SuchErgebnis"};
}

// Fills what the vCard and CSV exports share. The format function is left unset, and the caller
// must set it before RunExportCommand, which calls it once a file has been chosen.
ExportCommand Command(const Table& table, const QString& filter, const QString& title,
                      const QString& defaultExt, const QString& waitText) {
    ExportCommand command;
    command.cursor = table.cursor;
    command.count = table.count;
    command.emptyText = table.emptyText;
    command.emptyTitle = table.emptyTitle;
    command.dialog.filter = filter;
    command.dialog.title = title;
    command.dialog.startDir = App().LastDir;
    command.dialog.defaultExt = defaultExt;
    command.dialog.presetName = table.presetName;
    command.waitText = waitText;
    return command;
}

void ExportVCard(const Table& table, const QString& doneTitle) {
    ExportCommand command =
        Command(table, "vCard 4.0 (*.vcf)|*.vcf|vCard 3.0 (*.vcf)|*.vcf",
                "Adressen als vCard exportieren", "vcf", "vCard-Datei wird erstellt ....");
    // The cards' UIDs come from the book's file name and each address's record number.
    const std::string book = QFile::encodeName(QFileInfo(App().BookPath).fileName()).toStdString();
    // Both versions are built up front because the user picks one only in the dialog inside
    // RunExportCommand. The command gets a reference to one of them, so they must live until that
    // call returns.
    qv::VCardExport v4(qv::VCardVersion::V4, book, &ReadPhoto);
    qv::VCardExport v3(qv::VCardVersion::V3, book, &ReadPhoto);
    qv::VCardExport* chosen = &v4;
    // The type counts the filter's entries from 0: 0 is vCard 4.0, 1 is vCard 3.0. The choice is
    // also kept in chosen, so that the skipped photos are later read from the exporter that really
    // ran.
    command.format = [&](int type) -> qv::ExportFormat& {
        chosen = type == 1 ? &v3 : &v4;
        return *chosen;
    };
    const auto done = RunExportCommand(command);
    // Nothing comes back after a refusal or a cancel, so no success message may follow.
    if (!done) return;
    QString text = ExportDoneText(*done);
    if (chosen->SkippedPhotos() > 0)
        text += "\n\nFotos über 1 MB, nicht eingebettet:" + Num(chosen->SkippedPhotos());
    ShowMessage(text, doneTitle, MsgButtons::Ok, MsgIcon::Information);
}

void ExportCsv(const Table& table, const QString& doneTitle) {
    ExportCommand command =
        Command(table,
                "CSV-Datei (*.csv)|*.csv|CSV-Datei für Mail-Programme und Web-Adreßbücher "
                "(*.csv)|*.csv",
                "Adressen als CSV-Datei exportieren", "csv", "CSV-Datei wird erstellt ....");
    // As with the cards, both layouts stand ready before the dialog; type 1, the second filter
    // entry, selects the one for mail programs.
    qv::CsvExport program(qv::CsvLayout::Program);
    qv::CsvExport mail(qv::CsvLayout::MailPrograms);
    command.format = [&](int type) -> qv::ExportFormat& { return type == 1 ? mail : program; };
    const auto done = RunExportCommand(command);
    if (!done) return;
    ShowMessage(ExportDoneText(*done), doneTitle, MsgButtons::Ok, MsgIcon::Information);
}

// ---- import ----

// A name that is safe as one file or folder name: letters, digits, blank, "-" and "_".
QString SafeName(const QString& text, int maxLength) {
    // Works on UTF-16 units, so "Meier/Anna" becomes "Meier_Anna" and a character outside the
    // basic plane becomes two underscores. Dots are replaced too, which rules out ".." as a
    // result. Trimming comes after the cut, so the name can be shorter than the limit or empty,
    // and callers need a fallback.
    QString out;
    for (const QChar c : text) {
        if (out.size() >= maxLength) break;
        out += c.isLetterOrNumber() || c == ' ' || c == '-' || c == '_' ? c : QChar('_');
    }
    return out.trimmed();
}

// Writes an imported photo into the folder named after the book, beside the book, under a
// name not yet taken; gives the FotoFile value, relative to the book's folder.
std::string SavePhoto(const qv::ImportedContact& contact) {
    const AppState& app = App();
    const QFileInfo book(app.BookPath);
    // Takes the name up to its last dot: a book "Privat.2.abc" gives "Privat.2", and SafeName
    // makes that "Privat_2".
    QString folder = SafeName(book.completeBaseName(), 40);
    if (folder.isEmpty()) folder = "Fotos";
    const QString dir = book.absolutePath() + "/" + folder;
    errno = 0;
    // An existing folder is the normal case from the second photo on, so EEXIST is no failure.
    if (::mkdir(QFile::encodeName(dir).constData(), 0777) != 0 && errno != EEXIST) ThrowErrno();

    const qv::AddressRow& row = contact.fitted.row;
    // With both names empty the text is a single blank, which SafeName trims to nothing; then the
    // company is tried and at last "Foto".
    QString base =
        SafeName(Q(qv::TextOf(row, qv::kColZuname) + " " + qv::TextOf(row, qv::kColVorname)), 40);
    if (base.isEmpty()) base = SafeName(Q(qv::TextOf(row, qv::kColFirma)), 40);
    if (base.isEmpty()) base = "Foto";
    const QString ext = contact.photoType == "jpeg" ? "jpg" : Q(contact.photoType);
    // Tries "Meier Anna.jpg", then "Meier Anna (2).jpg", "Meier Anna (3).jpg" and so on until a
    // name is free.
    for (int n = 1;; ++n) {
        const QString name = base + (n > 1 ? " (" + QString::number(n) + ")" : "") + "." + ext;
        const QString path = dir + "/" + name;
        errno = 0;
        // O_EXCL makes the test for a free name and the creation one step, so an existing photo is
        // never overwritten, even when another process creates the same name in between.
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) ThrowErrno();
        const std::string& bytes = contact.photo;
        std::size_t done = 0;
        // write may take fewer bytes than asked, so the loop goes on from the count done so far;
        // an interrupted call is simply repeated.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Saved first, because close and remove can change errno. The half-written file is
                // then deleted before the error goes up, so the failed attempt does not use up the
                // name.
                const int error = errno != 0 ? errno : EIO;
                ::close(fd);
                std::remove(QFile::encodeName(path).constData());
                throw qv::FileError(error, qv::FileErrorText(error));
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        // For example "./Privat/Meier Anna.jpg". RemovePhoto relies on the leading dot, so the two
        // must change together.
        return S("./" + folder + "/" + name);
    }
}

// Removes a photo SavePhoto wrote, by its FotoFile value.
void RemovePhoto(const std::string& fotoFile) {
    // mid(1) drops only the dot: "./Privat/Foto.jpg" becomes "/Privat/Foto.jpg", which is appended
    // to the book's folder.
    QFile::remove(QFileInfo(App().BookPath).absolutePath() + Q(fotoFile).mid(1));
}

// The kind is shown in the titles and texts, but it is also compared with "CSV" below, so changing
// that word in ImportCsvFile would lose the line about ignored columns.
void RunImport(qv::ImportFormat& format, const QString& filter, const QString& kind,
               const QString& defaultExt) {
    ImportCommand command;
    command.dialog.filter = filter + kAllFiles;
    command.dialog.title = kind + "-Datei auswählen";
    command.dialog.startDir = App().LastDir;
    command.dialog.defaultExt = defaultExt;
    command.waitText = kind + "-Datei wird gelesen ....";
    command.questionTitle = kind + "-Datei importieren";
    // Borrowed: the format is a local of the calling command, which lives until this function
    // returns.
    command.format = &format;
    command.options.savePhoto = &SavePhoto;
    command.options.removePhoto = &RemovePhoto;
    const auto outcome = RunImportCommand(command);
    // An outcome that is not done means the import stopped early. RunImportCommand has already
    // updated the counters and the display, so only the success message is skipped.
    if (!outcome || !outcome->done) return;

    QString text = Num(outcome->stored) +
                   " Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!" +
                   "\n\nAls schon vorhanden übersprungen:" + Num(outcome->skipped);
    if (outcome->notes.empty()) {
        text += "\nGekürzte oder nicht übernommene Werte: keine";
    } else {
        text += "\n\nGekürzte oder nicht übernommene Werte:";
        for (const std::string& note : outcome->notes) text += "\n" + Q(note);
        // The notes list may hold only part of them; this line gives the number of those not
        // listed.
        if (outcome->moreNotes > 0) text += "\nund" + Num(outcome->moreNotes) + " weitere";
    }
    if (kind == "CSV") {
        QStringList columns;
        for (const std::string& c : outcome->ignoredColumns) columns << Q(c);
        text +=
            "\nNicht übernommene Spalten: " + (columns.isEmpty() ? "keine" : columns.join(", "));
    }
    ShowMessage(text, kind + "-Datei wurde importiert", MsgButtons::Ok, MsgIcon::Information);
}

}  // namespace

void ExportBookVCard() {
    if (!App().BookDb) return;
    ExportVCard(Book(), "Adreßbuchdaten wurden als vCard exportiert");
}

void ExportResultsVCard() {
    // The result export needs the open book as well, since RunExportCommand hands the pipeline
    // both the database and the cursor.
    if (!App().BookDb) return;
    ExportVCard(Results(), "Ergebnistabelle wurde als vCard exportiert");
}

void ExportBookCsv() {
    if (!App().BookDb) return;
    ExportCsv(Book(), "Adreßbuchdaten wurden als CSV-Datei exportiert");
}

void ExportResultsCsv() {
    if (!App().BookDb) return;
    ExportCsv(Results(), "Ergebnistabelle wurde als CSV-Datei exportiert");
}

void ImportVCardFile() {
    qv::VCardImport format;
    RunImport(format, "vCard-Dateien (*.vcf)|*.vcf", "vCard", "vcf");
}

void ImportCsvFile() {
    qv::CsvImport format;
    RunImport(format, "CSV-Dateien (*.csv)|*.csv", "CSV", "csv");
}
