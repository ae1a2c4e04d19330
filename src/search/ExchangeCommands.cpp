// vCard export of the book and of the results; vCard and CSV import into the open book. The
// files are streamed one card or record at a time; the formats live in search/core.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "records/Records.h"
#include "search/ReadTransaction.h"
#include "search/Search.h"
#include "search/core/ContactMapping.h"
#include "search/core/Csv.h"
#include "search/core/VCard.h"
#include "shell/AppState.h"
#include "shell/Desktop.h"
#include "shell/Shell.h"
#include "shell/Steps.h"
#include "storage/BookSchema.h"

namespace {

const QString kIoError = "I/O Fehler:";

[[noreturn]] void ThrowErrno() {
    const int error = errno != 0 ? errno : EIO;
    throw qv::FileError(error, qv::FileErrorText(error));
}

// The export is written under a temporary name beside its target and renamed over it at the
// end, so that a failed or cancelled export never leaves a half file under the chosen name.
class AtomicFile {
public:
    explicit AtomicFile(QString target) : target_(std::move(target)) {}
    ~AtomicFile() { Discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Open() {
        if (file_) return;
        static int serial = 0;
        for (;;) {
            temp_ = target_ + ".~" + QString::number(getpid()) + "-" + QString::number(++serial);
            errno = 0;
            const int fd = ::open(QFile::encodeName(temp_).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) {
                temp_.clear();
                ThrowErrno();
            }
            file_ = fdopen(fd, "wb");
            if (!file_) {
                const int error = errno;
                ::close(fd);
                Discard();
                errno = error;
                ThrowErrno();
            }
            return;
        }
    }
    void Write(const std::string& bytes) {
        errno = 0;
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) ThrowErrno();
    }
    // Puts the finished file in place; a failed close leaves nothing to retry but the error.
    void Commit() {
        if (closeError_ != 0) throw qv::FileError(closeError_, qv::FileErrorText(closeError_));
        if (file_) {
            errno = 0;
            if (std::fflush(file_) != 0 || ::fsync(fileno(file_)) != 0) ThrowErrno();
            errno = 0;
            const int rc = std::fclose(file_);
            file_ = nullptr;
            if (rc != 0) {
                closeError_ = errno != 0 ? errno : EIO;
                throw qv::FileError(closeError_, qv::FileErrorText(closeError_));
            }
        }
        errno = 0;
        if (std::rename(QFile::encodeName(temp_).constData(),
                        QFile::encodeName(target_).constData()) != 0)
            ThrowErrno();
        temp_.clear();
    }
    void Discard() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        if (!temp_.isEmpty()) std::remove(QFile::encodeName(temp_).constData());
        temp_.clear();
    }

private:
    QString target_;
    QString temp_;
    std::FILE* file_ = nullptr;
    int closeError_ = 0;
};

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
    std::int64_t bookmark = 0;
    bool restore = false;  // the cursor still has to go back to the shown row
    std::int64_t written = 0, skippedPhotos = 0;
    AtomicFile file(path);
    const auto write = [&]() -> bool {
        ReadTransaction snapshot(*app.BookDb);
        std::vector<int> indexes;
        if (!RunStep(kIoError, [&] { file.Open(); })) return false;
        if (!RunStep(kIoError, [&] {
                indexes = ColumnIndexes(cursor);
                if (cursor.HasCurrent()) {
                    bookmark = cursor.GetBookmark();
                    restore = true;
                }
                cursor.MoveFirst();
            }))
            return false;
        qv::AddressRow row(indexes.size());
        std::string card;
        while (!cursor.AtEnd()) {
            if (!RunStep(kIoError, [&] {
                    for (std::size_t i = 1; i < indexes.size(); ++i)
                        row[i] = cursor.GetField(indexes[i]);
                }))
                return false;
            bool tooBig = false;
            const std::string photo = ReadPhoto(qv::TextOf(row, qv::kColFotoFile), tooBig);
            if (tooBig) ++skippedPhotos;
            card = qv::VCardCard(row, version, photo);
            if (!RunStep(kIoError, [&] { file.Write(card); })) return false;
            ++written;
            if (!RunStep(kIoError, [&] { cursor.MoveNext(); })) return false;
        }
        if (restore && !RunStep(kIoError, [&] { cursor.SetBookmark(bookmark); })) return false;
        restore = false;
        return RunStep(kIoError, [&] { file.Commit(); });
    };
    const bool ok = write();
    if (restore) {
        try {
            cursor.SetBookmark(bookmark);
        } catch (const qv::EngineError&) {
        }
    }
    file.Discard();
    HideWait();
    if (!ok) return;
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
    if (!RunStep(kIoError, [&] { before = cursor.RecordCount(); })) return;
    ShowWait(vcard ? "vCard-Datei wird gelesen ...." : "CSV-Datei wird gelesen ....");

    std::FILE* file = nullptr;
    std::unique_ptr<qv::ContactSource> source;
    std::vector<std::string> ignored;
    qv::ImportedContact contact;
    const auto start = [&]() -> bool {
        source.reset();
        return RunStep(kIoError, [&] {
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
        ok = RunStep(kIoError, [&] {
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
            ok = RunStep(kIoError, [&] { more = source->Next(contact); });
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
        if (!RunStep(kIoError, [&] {
                db.BeginTransaction();
                began = true;
            }))
            return false;
        const std::vector<std::string>& names = qv::AddressColumns();
        for (;;) {
            bool more = false;
            if (!RunStep(kIoError, [&] { more = source->Next(contact); })) return false;
            if (!more) return true;
            qv::AddressRow& row = contact.fitted.row;
            if (skip && index.Contains(row)) {
                ++skipped;
                continue;
            }
            QString photo;
            if (!contact.photo.empty() && !RunStep(kIoError, [&] { photo = SavePhoto(contact); }))
                return false;
            if (!photo.isEmpty()) row[qv::kColFotoFile] = qv::Value(S(photo));
            bool done = RunStep(kIoError, [&] { cursor.AddNew(); });
            for (std::size_t c = 1; done && c < qv::kColCount; ++c)
                done = RunStep(kIoError, [&] { cursor.SetField(names[c], row[c]); });
            done = done && RunStep(kIoError, [&] { cursor.Update(); });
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
    if (began && !RunStep(kIoError, [&] { db.CommitTransaction(); })) {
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
