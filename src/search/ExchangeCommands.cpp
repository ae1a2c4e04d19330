// vCard export of the book and of the results; vCard and CSV import into the open book. The
// files are streamed one card or record at a time; the formats live in src/exchange.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "exchange/AtomicFile.h"
#include "exchange/ContactMapping.h"
#include "exchange/Csv.h"
#include "exchange/VCard.h"
#include "records/Records.h"
#include "search/ReadTransaction.h"
#include "search/Search.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "shell/WaitProgress.h"
#include "storage/BookSchema.h"
#include "storage/RowReader.h"

namespace {

[[noreturn]] void ThrowErrno() {
    const int error = errno != 0 ? errno : EIO;
    throw qv::FileError(error, qv::FileErrorText(error));
}

std::vector<int> ColumnIndexes(qv::TableCursor& cursor) {
    std::vector<int> indexes;
    for (const std::string& column : qv::AddressColumns()) {
        const int index = cursor.ColumnIndex(column);
        if (index < 0)
            throw qv::EngineError(
                qv::kErrUnknownField,
                "Das Feld " + column + " fehlt in der Tabelle " + cursor.TableName() + ".");
        indexes.push_back(index);
    }
    return indexes;
}

// The bytes of an address's photo file when it can be read and is not larger than the limit;
// tooBig tells a photo left out for its size.
std::string ReadPhoto(const std::string& stored, bool& tooBig) {
    tooBig = false;
    if (stored.empty()) return {};
    const QFileInfo info(ResolvePhotoPath(Q(stored)));
    if (!info.isFile()) return {};
    if (static_cast<std::uintmax_t>(info.size()) > qv::kMaxEmbeddedPhoto) {
        tooBig = true;
        return {};
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(static_cast<qint64>(qv::kMaxEmbeddedPhoto)).toStdString();
}

struct VCardExportJob {
    qv::TableCursor* cursor = nullptr;
    std::int32_t count = 0;
    QString emptyText;
    QString emptyTitle;
    QString presetName;
    QString doneTitle;
};

void RunVCardExport(const VCardExportJob& job) {
    AppState& app = App();
    if (job.count < 1 || !job.cursor) {
        ShowMessage(job.emptyText, job.emptyTitle, MsgButtons::Ok, MsgIcon::Critical);
        return;
    }
    int type = 0;
    FileDialogRequest request;
    request.save = true;
    request.filter = "vCard 4.0 (*.vcf)|*.vcf|vCard 3.0 (*.vcf)|*.vcf";
    request.title = "Adressen als vCard exportieren";
    request.startDir = app.LastDir;
    request.defaultExt = "vcf";
    request.presetName = job.presetName;
    request.overwritePrompt = true;
    request.hideReadOnly = true;
    request.noChangeDir = true;
    request.pathMustExist = true;
    request.noReadOnlyReturn = true;
    request.chosenType = &type;
    const std::optional<QString> chosen = TheDesktop().FileDialog(request);
    if (!chosen || chosen->isEmpty()) return;
    const QString path = *chosen;
    const qv::VCardVersion version = type == 1 ? qv::VCardVersion::V3 : qv::VCardVersion::V4;

    ShowWait("vCard-Datei wird erstellt ....");
    qv::TableCursor& cursor = *job.cursor;
    std::int64_t written = 0, skippedPhotos = 0;
    // The old file stays until the new one is complete; it is replaced in one rename.
    qv::AtomicFileWriter file(S(path));
    WaitProgress progress("vCard-Datei wird erstellt ....");
    // A sorted read walks the whole table before its first row: that is the first half.
    const double rows = std::max<double>(job.count, 1);
    double sortShare = 0;
    const qv::ProgressScope sorting(*app.BookDb, [&](std::int64_t scanned) {
        progress.Report(sortShare * static_cast<double>(scanned) / rows);
    });
    // One state of the table, also when the file is started over.
    ReadTransaction snapshot(*app.BookDb);
    const auto write = [&]() -> WriteOutcome {
        written = skippedPhotos = 0;
        if (!RunStep(kIoErrorTitle, [&] { file.Start(); })) return WriteOutcome::Cancelled;
        // One statement hands out the rows in the cursor's order; the cursor stays where it is.
        std::unique_ptr<qv::RowReader> reader;
        const std::vector<std::string>& columns = qv::AddressColumns();
        if (!RunStep(kIoErrorTitle, [&] {
                ColumnIndexes(cursor);  // a missing column is named with its table
                reader = cursor.ReadAll({columns.begin() + 1, columns.end()});
            }))
            return WriteOutcome::Cancelled;
        if (reader->Sorted()) sortShare = 0.5;
        qv::AddressRow row(columns.size());
        std::string card;
        for (;;) {
            bool more = false;
            if (!RunStep(kIoErrorTitle, [&] { more = reader->Next(); }))
                return WriteOutcome::Cancelled;
            if (!more) break;
            for (std::size_t i = 1; i < columns.size(); ++i)
                row[i] = reader->Field(static_cast<int>(i - 1));
            bool tooBig = false;
            const std::string photo = ReadPhoto(qv::TextOf(row, qv::kColFotoFile), tooBig);
            if (tooBig) ++skippedPhotos;
            card = qv::VCardCard(row, version, photo);
            // A failed write leaves the stream unusable: Retry starts the file over.
            const WriteOutcome o = RunWriteStep(kIoErrorTitle, [&] {
                errno = 0;
                if (std::fwrite(card.data(), 1, card.size(), file.File()) != card.size())
                    ThrowErrno();
            });
            if (o != WriteOutcome::Done) return o;
            ++written;
            progress.Report(sortShare + (1 - sortShare) * static_cast<double>(written) / rows);
        }
        return RunWriteStep(kIoErrorTitle, [&] { file.Commit(); });
    };
    WriteOutcome outcome;
    while ((outcome = write()) == WriteOutcome::StartOver) {
    }
    // Whatever happened, a temporary file goes away.
    file.Abandon();
    HideWait();
    if (outcome != WriteOutcome::Done) return;
    QString text =
        Num(written) + " Adressen wurden mit Erfolg in die Datei: " + path + " exportiert!";
    if (skippedPhotos > 0) text += "\n\nFotos über 1 MB, nicht eingebettet:" + Num(skippedPhotos);
    ShowMessage(text, job.doneTitle, MsgButtons::Ok, MsgIcon::Information);
}

// ---- import ----

enum class Source { VCard, Csv };

// A name that is safe as one file or folder name: letters, digits, blank, "-" and "_".
QString SafeName(const QString& text, int maxLength) {
    QString out;
    for (const QChar c : text) {
        if (out.size() >= maxLength) break;
        out += c.isLetterOrNumber() || c == ' ' || c == '-' || c == '_' ? c : QChar('_');
    }
    return out.trimmed();
}

// Writes an imported photo into the folder named after the book, beside the book, under a
// name not yet taken; gives the FotoFile value, relative to the book's folder.
QString SavePhoto(const qv::ImportedContact& contact) {
    const AppState& app = App();
    const QFileInfo book(app.BookPath);
    QString folder = SafeName(book.completeBaseName(), 40);
    if (folder.isEmpty()) folder = "Fotos";
    const QString dir = book.absolutePath() + "/" + folder;
    errno = 0;
    if (::mkdir(QFile::encodeName(dir).constData(), 0777) != 0 && errno != EEXIST) ThrowErrno();

    const qv::AddressRow& row = contact.fitted.row;
    QString base =
        SafeName(Q(qv::TextOf(row, qv::kColZuname) + " " + qv::TextOf(row, qv::kColVorname)), 40);
    if (base.isEmpty()) base = SafeName(Q(qv::TextOf(row, qv::kColFirma)), 40);
    if (base.isEmpty()) base = "Foto";
    const QString ext = contact.photoType == "jpeg" ? "jpg" : Q(contact.photoType);
    for (int n = 1;; ++n) {
        const QString name = base + (n > 1 ? " (" + QString::number(n) + ")" : "") + "." + ext;
        const QString path = dir + "/" + name;
        errno = 0;
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) ThrowErrno();
        const std::string& bytes = contact.photo;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int error = errno != 0 ? errno : EIO;
                ::close(fd);
                std::remove(QFile::encodeName(path).constData());
                throw qv::FileError(error, qv::FileErrorText(error));
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return "./" + folder + "/" + name;
    }
}

std::unique_ptr<qv::ContactSource> OpenSource(Source kind, std::FILE* file,
                                              std::vector<std::string>& ignored) {
    if (kind == Source::VCard) return std::make_unique<qv::VCardReader>(file);
    auto csv = std::make_unique<qv::CsvReader>(file);
    ignored = csv->IgnoredColumns();
    return csv;
}

void RunImport(Source kind) {
    AppState& app = App();
    if (!app.BookDb || !app.AddressSet) return;
    qv::Database& db = *app.BookDb;
    qv::TableCursor& cursor = *app.AddressSet;
    const bool vcard = kind == Source::VCard;

    FileDialogRequest request;
    request.save = false;
    request.filter = vcard ? "vCard-Dateien (*.vcf)|*.vcf" : "CSV-Dateien (*.csv)|*.csv";
    request.title = vcard ? "vCard-Datei auswählen" : "CSV-Datei auswählen";
    request.startDir = app.LastDir;
    request.defaultExt = vcard ? "vcf" : "csv";
    request.hideReadOnly = true;
    request.noChangeDir = true;
    request.noReadOnlyReturn = true;
    const std::optional<QString> chosen = TheDesktop().FileDialog(request);
    if (!chosen || chosen->isEmpty()) return;
    const QByteArray path = QFile::encodeName(*chosen);
    const QString title = vcard ? "vCard-Datei importieren" : "CSV-Datei importieren";

    std::int64_t before = 0;
    if (!RunStep(kIoErrorTitle, [&] { before = cursor.RecordCount(); })) return;
    ShowWait(vcard ? "vCard-Datei wird gelesen ...." : "CSV-Datei wird gelesen ....");

    std::FILE* file = nullptr;
    std::unique_ptr<qv::ContactSource> source;
    std::vector<std::string> ignored;
    qv::ImportedContact contact;
    const auto start = [&]() -> bool {
        source.reset();
        return RunStep(kIoErrorTitle, [&] {
            if (!file) {
                file = std::fopen(path.constData(), "rb");
                if (!file) ThrowErrno();
            }
            errno = 0;
            if (std::fseek(file, 0, SEEK_SET) != 0) ThrowErrno();
            source = OpenSource(kind, file, ignored);
        });
    };

    // Which incoming addresses already stand in the book: counted before anything is stored.
    qv::DuplicateIndex index;
    std::int64_t duplicates = 0;
    bool ok = true;
    if (before > 0) {
        ok = RunStep(kIoErrorTitle, [&] {
            index = qv::DuplicateIndex();
            ReadTransaction snapshot(db);
            auto all = db.OpenTable("Daten");
            const std::vector<int> columns = ColumnIndexes(*all);
            qv::AddressRow row(qv::kColCount);
            for (; !all->AtEnd(); all->MoveNext()) {
                for (const auto c : {qv::kColZuname, qv::kColVorname, qv::kColOrt, qv::kColEMail})
                    row[c] = all->GetField(columns[c]);
                index.Add(row);
            }
        });
        ok = ok && start();
        for (bool more = ok; more;) {
            ok = RunStep(kIoErrorTitle, [&] { more = source->Next(contact); });
            more = more && ok;
            if (more && index.Contains(contact.fitted.row)) ++duplicates;
        }
    }
    bool skip = false;
    if (ok && duplicates > 0) {
        HideWait();
        const MsgAnswer answer = ShowMessage(
            Num(duplicates) +
                " Adressen sind schon im Adreßbuch vorhanden. Sollen diese übersprungen werden?",
            title, MsgButtons::YesNoCancel, MsgIcon::Question, MsgAnswer::Yes);
        if (answer == MsgAnswer::Cancel) ok = false;
        skip = answer == MsgAnswer::Yes;
        if (ok) ShowWait(vcard ? "vCard-Datei wird gelesen ...." : "CSV-Datei wird gelesen ....");
    }

    // One transaction for the whole file, committed when the command ends, also after a
    // cancel: the addresses stored until then stay.
    std::int64_t stored = 0, skipped = 0, shortened = 0;
    bool began = false;
    const auto store = [&]() -> bool {
        if (!start()) return false;
        if (!RunStep(kIoErrorTitle, [&] {
                db.BeginTransaction();
                began = true;
            }))
            return false;
        // The cursor's number of each column, looked up once for the whole file.
        std::vector<int> columns;
        if (!RunStep(kIoErrorTitle, [&] { columns = ColumnIndexes(cursor); })) return false;
        for (;;) {
            bool more = false;
            if (!RunStep(kIoErrorTitle, [&] { more = source->Next(contact); })) return false;
            if (!more) return true;
            qv::AddressRow& row = contact.fitted.row;
            if (skip && index.Contains(row)) {
                ++skipped;
                continue;
            }
            QString photo;
            if (!contact.photo.empty() &&
                !RunStep(kIoErrorTitle, [&] { photo = SavePhoto(contact); }))
                return false;
            if (!photo.isEmpty()) row[qv::kColFotoFile] = qv::Value(S(photo));
            bool done = RunStep(kIoErrorTitle, [&] { cursor.AddNew(); });
            for (std::size_t c = 1; done && c < qv::kColCount; ++c)
                done = RunStep(kIoErrorTitle, [&] {
                    // Taken over only once stored: a retry still has the value.
                    cursor.SetField(columns[c], std::move(row[c]));
                });
            done = done && RunStep(kIoErrorTitle, [&] { cursor.Update(); });
            if (!done) {
                // The address was not stored: its photo file is not wanted either.
                if (!photo.isEmpty())
                    QFile::remove(QFileInfo(app.BookPath).absolutePath() + photo.mid(1));
                return false;
            }
            ++stored;
            shortened += contact.fitted.shortened;
        }
    };
    if (ok) ok = store();

    if (cursor.EditPending()) {
        try {
            cursor.CancelUpdate();
        } catch (const qv::EngineError&) {
        }
    }
    if (began && !RunStep(kIoErrorTitle, [&] { db.CommitTransaction(); })) {
        try {
            db.RollbackTransaction();
        } catch (const qv::EngineError&) {
        }
        stored = 0;
    }
    source.reset();
    if (file) std::fclose(file);
    HideWait();

    // The counters follow the table, also when the import stopped halfway.
    std::int64_t after = before;
    try {
        after = cursor.RecordCount();
        app.AddressCount = static_cast<std::int32_t>(after);
        if (after != before) {
            cursor.MoveFirst();
            app.AddressPos = after > 0 ? 1 : 0;
        }
    } catch (const qv::EngineError&) {
    }
    if (after != before) ShowRecord();
    if (!ok) return;

    QString text = Num(stored) + " Adressen wurden mit Erfolg in diese Adreßbuchdatei importiert!" +
                   "\n\nAls schon vorhanden übersprungen:" + Num(skipped) +
                   "\nGekürzte Felder:" + Num(shortened);
    if (!vcard) {
        QStringList columns;
        for (const std::string& c : ignored) columns << Q(c);
        text +=
            "\nNicht übernommene Spalten: " + (columns.isEmpty() ? "keine" : columns.join(", "));
    }
    ShowMessage(text, vcard ? "vCard-Datei wurde importiert" : "CSV-Datei wurde importiert",
                MsgButtons::Ok, MsgIcon::Information);
}

}  // namespace

void ExportBookVCard() {
    AppState& app = App();
    if (!app.BookDb) return;
    VCardExportJob job;
    job.cursor = app.AddressSet.get();
    job.count = app.AddressCount;
    job.emptyText = "Adreßbuch enthält keine Adressen, Ausgabedatei kann nicht erzeugt werden!";
    job.emptyTitle = "Adreßbuch ist leer";
    job.presetName = "Adreßbuch";
    job.doneTitle = "Adreßbuchdaten wurden als vCard exportiert";
    RunVCardExport(job);
}

void ExportResultsVCard() {
    AppState& app = App();
    if (!app.BookDb) return;
    VCardExportJob job;
    job.cursor = app.ResultSet.get();
    job.count = app.ResultCount;
    job.emptyText =
        "Ergebnistabelle enthält keine Adressen, Ausgabedatei kann nicht erzeugt werden!";
    job.emptyTitle = "Ergebnistabelle ist leer";
    job.presetName = "SuchErgebnis";
    job.doneTitle = "Ergebnistabelle wurde als vCard exportiert";
    RunVCardExport(job);
}

void ImportVCardFile() { RunImport(Source::VCard); }

void ImportCsvFile() { RunImport(Source::Csv); }
