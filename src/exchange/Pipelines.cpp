#include "exchange/Pipelines.h"

#include <algorithm>
#include <cerrno>

#include "exchange/AtomicFile.h"
#include "exchange/InputFile.h"
#include "exchange/ReadAhead.h"
#include "exchange/ReadTransaction.h"
#include "storage/RowReader.h"

namespace qv {

namespace {

[[noreturn]] void ThrowErrno() {
    const int error = errno != 0 ? errno : EIO;
    throw FileError(error, FileErrorText(error));
}

std::vector<std::string> ColumnNames(const std::vector<Col>& columns) {
    std::vector<std::string> names;
    for (const Col c : columns) names.emplace_back(ColumnName(c));
    return names;
}

// The cursor's number of every column of an address; a missing one is named with its table.
std::vector<int> ColumnIndexes(TableCursor& cursor) {
    std::vector<int> indexes;
    for (const ColumnDef& c : kAddressColumns) {
        const int index = cursor.ColumnIndex(c.name);
        if (index < 0)
            throw EngineError(kErrUnknownField, std::string("Das Feld ") + c.name +
                                                    " fehlt in der Tabelle " + cursor.TableName() +
                                                    ".");
        indexes.push_back(index);
    }
    return indexes;
}

// The addresses of the book, for the duplicates step.
DuplicateIndex IndexOfBook(Database& db) {
    DuplicateIndex index;
    ReadTransaction snapshot(db);
    auto daten = db.OpenTable(kTableDaten);
    const std::vector<Col>& columns = DuplicateIndex::Columns();
    auto reader = daten->ReadAll(ColumnNames(columns));
    AddressRow row(kColCount);
    while (reader->Next()) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            row[columns[i]] = reader->Field(static_cast<int>(i));
        index.Add(row);
    }
    return index;
}

// How the duplicates question names an address: "Müller, Hans (Köln)".
std::string DuplicateName(const AddressRow& row) {
    const std::string ort = TextOf(row, kColOrt);
    return AddressName(row) + (ort.empty() ? "" : " (" + ort + ")");
}

// The address text file, line by line.
class TextFileSource : public ContactSource {
public:
    explicit TextFileSource(std::FILE* file) : lines_(file) {}
    bool Next(ImportedContact& contact) override {
        if (failed_) throw *failed_;
        try {
            if (!lines_.Next(bytes_)) return false;
            ++number_;
            std::vector<std::string> fields = SplitImportLine(FromCp1252(bytes_), number_);
            contact = ImportedContact();
            AddressRow& row = contact.fitted.row;
            row.assign(kColCount, Value());
            for (std::size_t i = 0; i < kImportOrder.size(); ++i) {
                std::string& field = fields[i];
                const Col c = kImportOrder[i];
                row[c] = c == kColGeschlecht ? Value(field == "1"   ? 1
                                                     : field == "2" ? 2
                                                                    : 0)
                                             : Value(std::move(field));
            }
            contact.number = contact.line = number_;
            return true;
        } catch (const ImportLineError& e) {
            // Retrying the step meets the same line again.
            failed_ = e;
            throw;
        }
    }

private:
    LineReader lines_;
    std::string bytes_;
    std::int64_t number_ = 0;
    std::optional<ImportLineError> failed_;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// ---- export formats ----

std::vector<Col> TextLinesExport::Columns() const {
    std::vector<Col> columns;
    for (std::size_t c = kColIDNo + 1; c <= lastColumn_; ++c)
        columns.push_back(static_cast<Col>(c));
    return columns;
}

void TextLinesExport::Begin(std::string& out) {
    if (header_) AppendCp1252Line(out, MailMergeHeader());
}

void TextLinesExport::Add(const AddressRow& row, std::string& out) {
    AppendCp1252Line(out, line_(row));
}

std::vector<Col> VCardExport::Columns() const {
    std::vector<Col> columns;
    for (const ColumnDef& c : kAddressColumns) columns.push_back(c.col);
    return columns;
}

void VCardExport::Begin(std::string& out) {
    (void)out;
    skippedPhotos_ = 0;
}

void VCardExport::Add(const AddressRow& row, std::string& out) {
    bool tooBig = false;
    const std::string stored = TextOf(row, kColFotoFile);
    const std::string photo =
        stored.empty() || !readPhoto_ ? std::string() : readPhoto_(stored, tooBig);
    if (tooBig) ++skippedPhotos_;
    out += VCardCard(row, version_, photo, book_);
}

std::vector<Col> CsvExport::Columns() const { return CsvColumns(layout_); }

void CsvExport::Begin(std::string& out) { out += CsvHeader(layout_); }

void CsvExport::Add(const AddressRow& row, std::string& out) { AppendCsvRecord(out, row, layout_); }

// ---- import formats ----

std::unique_ptr<ContactSource> TextFileImport::Open(std::FILE* file) {
    return std::make_unique<TextFileSource>(file);
}

// Decoding vCard and CSV costs as much as storing: it gets a thread of its own. The address
// text file is read faster than its addresses are stored; there a thread only costs (measured).
std::unique_ptr<ContactSource> VCardImport::Open(std::FILE* file) {
    return ReadAhead(std::make_unique<VCardReader>(file));
}

std::unique_ptr<ContactSource> CsvImport::Open(std::FILE* file) {
    return ReadAhead(std::make_unique<CsvReader>(file));
}

// ---- the pipelines ----

std::optional<std::int64_t> RunExport(Database& db, TableCursor& cursor, std::int64_t count,
                                      const std::string& path, ExportFormat& format,
                                      ExchangeHost& host) {
    const std::vector<Col> columns = format.Columns();
    const std::vector<std::string> names = ColumnNames(columns);
    // One read transaction for the whole walk: the file shows one state of the table, also
    // when a failed step is retried.
    ReadTransaction snapshot(db);
    // The old file stays until the new one is complete; it is replaced in one rename.
    AtomicFileWriter target(path);
    // A sorted walk reads the whole table before its first row: that is the first half.
    const double rows = std::max<double>(static_cast<double>(count), 1);
    double sortShare = 0;
    const ProgressScope sorting(db, [&](std::int64_t scanned) {
        host.Progress(sortShare * static_cast<double>(scanned) / rows);
    });
    std::int64_t written = 0;
    std::string out;
    const auto write = [&]() -> FileStep {
        written = 0;
        if (!host.Step([&] { target.Start(); })) return FileStep::Cancelled;
        LineWriter writer(target.File());
        out.clear();
        format.Begin(out);
        if (!out.empty()) {
            const FileStep o = host.WriteStep([&] { writer.WriteBytes(out); });
            if (o != FileStep::Done) return o;
        }
        // One statement hands out the rows in the cursor's order; the cursor stays where it is.
        std::unique_ptr<RowReader> reader;
        if (!host.Step([&] { reader = cursor.ReadAll(names); })) return FileStep::Cancelled;
        if (reader->Sorted()) sortShare = 0.5;
        AddressRow row(kColCount);
        for (;;) {
            bool more = false;
            if (!host.Step([&] { more = reader->Next(); })) return FileStep::Cancelled;
            if (!more) break;
            for (std::size_t i = 0; i < columns.size(); ++i)
                row[columns[i]] = reader->Field(static_cast<int>(i));
            out.clear();
            format.Add(row, out);
            // A failed write leaves the stream unusable: Retry starts the file over.
            const FileStep o = host.WriteStep([&] { writer.WriteBytes(out); });
            if (o != FileStep::Done) return o;
            ++written;
            host.Progress(sortShare + (1 - sortShare) * static_cast<double>(written) / rows);
        }
        return host.WriteStep([&] { target.Commit(); });
    };
    FileStep outcome;
    while ((outcome = write()) == FileStep::StartOver) {
    }
    // Whatever happened, a temporary file goes away.
    target.Abandon();
    if (outcome != FileStep::Done) return std::nullopt;
    return written;
}

ImportOutcome RunImport(Database& db, TableCursor& daten, const std::string& path,
                        ImportFormat& format, ExchangeHost& host, const ImportOptions& options) {
    ImportOutcome result;
    const bool checked = format.Checked();

    std::unique_ptr<std::FILE, FileCloser> file;
    if (checked) {
        // A folder, FIFO or device is refused at once; Retry could not change it.
        try {
            file.reset(OpenInputFile(path));
        } catch (const NotOrdinaryFile& e) {
            host.Refuse(Refusal::Input, e.Number(), e.Description());
            return result;
        } catch (const FileError&) {
            // Shown by the step below, with Retry.
        }
    }
    if (!file && !host.Step([&] { file.reset(OpenInputFile(path)); })) return result;
    double size = 1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        size = std::max<double>(static_cast<double>(std::ftell(file.get())), 1);
    const auto reportPosition = [&](std::int64_t number, double from, double share) {
        // The file position asks the system: not for every address.
        if ((number & 255) == 0)
            host.Progress(from + share * static_cast<double>(std::ftell(file.get())) / size);
    };

    // A content error of a checked format ends the command with a refusal, outside the rule
    // of Retry and Cancel; the address text file's go through it as I/O errors.
    std::optional<ImportLineError> bad;
    const auto refuseBad = [&] { host.Refuse(Refusal::Format, bad->number, bad->description); };
    std::unique_ptr<ContactSource> source;
    const auto start = [&]() -> bool {
        source.reset();
        return host.Step([&] {
            errno = 0;
            if (std::fseek(file.get(), 0, SEEK_SET) != 0) ThrowErrno();
            try {
                source = format.Open(file.get());
            } catch (const ImportLineError& e) {
                if (!checked) throw;
                bad = e;
            }
        });
    };
    const auto next = [&](ImportedContact& contact, bool& more) -> bool {
        return host.Step([&] {
            try {
                more = source->Next(contact);
            } catch (const ImportLineError& e) {
                if (!checked) throw;
                bad = e;
                more = false;
            }
        });
    };

    // Checked formats: when the book holds addresses, the whole file is read before anything
    // is stored and the addresses that stand in the book already are counted. In an empty book
    // there is nothing to ask: the one transaction below keeps the all-or-nothing rule alone.
    DuplicateIndex index;
    bool skip = false;
    if (checked) {
        if (!host.Step([&] { index = IndexOfBook(db); })) return result;
    }
    const bool readAhead = checked && !index.Empty();
    if (readAhead) {
        if (!start()) return result;
        if (bad) {
            refuseBad();
            return result;
        }
        ImportedContact contact;
        std::int64_t duplicates = 0;
        std::vector<std::string> names;
        for (std::int64_t n = 1;; ++n) {
            bool more = false;
            if (!next(contact, more)) return result;
            if (bad) {
                refuseBad();
                return result;
            }
            if (!more) break;
            if (index.Contains(contact.fitted.row)) {
                ++duplicates;
                if (names.size() < 5) names.push_back(DuplicateName(contact.fitted.row));
            }
            reportPosition(n, 0, 0.5);
        }
        if (duplicates > 0) {
            const DuplicateAnswer answer = host.AskDuplicates(duplicates, names);
            if (answer == DuplicateAnswer::Cancel) return result;
            skip = answer == DuplicateAnswer::Skip;
        }
    }

    // One transaction for the whole file. The address text file's is committed when the
    // command ends, also after a cancel: the addresses stored until then stay. A checked
    // format's is committed only when every address was stored.
    bool began = false;
    std::vector<std::string> photos;  // stored for the addresses of this pass
    const auto dropPass = [&] {
        if (daten.EditPending()) {
            try {
                daten.CancelUpdate();
            } catch (const EngineError&) {
            }
        }
        if (began && db.InTransaction()) {
            try {
                db.RollbackTransaction();
            } catch (const EngineError&) {
            }
        }
        began = false;
        if (options.removePhoto)
            for (const std::string& photo : photos) options.removePhoto(photo);
        photos.clear();
        result.stored = result.skipped = result.moreNotes = 0;
        result.notes.clear();
    };
    // A checked format's step that finds its transaction gone (the engine rolled it back
    // after a failure the user then retried) does nothing: the pass starts over.
    bool lost = false;
    const auto guarded = [&](StepFn step) -> bool {
        const bool ok = host.Step([&] {
            if (checked && began && !db.InTransaction()) {
                lost = true;
                return;
            }
            step();
        });
        return ok && !lost;
    };
    enum class Pass { Stored, Failed, Lost };
    const auto storePass = [&]() -> Pass {
        lost = false;
        if (!start()) return Pass::Failed;
        if (bad) return Pass::Failed;
        if (!host.Step([&] {
                db.BeginTransaction();
                began = true;
            }))
            return Pass::Failed;
        // The cursor's number of each column, looked up once for the whole file.
        std::vector<int> columns;
        if (!host.Step([&] { columns = ColumnIndexes(daten); })) return Pass::Failed;
        ImportedContact contact;
        for (std::int64_t n = 1;; ++n) {
            bool more = false;
            if (!next(contact, more)) return Pass::Failed;
            // Refused once the pass is rolled back: the book is not held during the message.
            if (bad) return Pass::Failed;
            if (!more) break;
            AddressRow& row = contact.fitted.row;
            if (skip && index.Contains(row)) {
                ++result.skipped;
                continue;
            }
            if (!contact.photo.empty() && options.savePhoto) {
                std::string photo;
                if (!guarded([&] { photo = options.savePhoto(contact); }))
                    return lost ? Pass::Lost : Pass::Failed;
                if (!photo.empty()) {
                    photos.push_back(photo);
                    row[kColFotoFile] = Value(photo);
                }
            }
            // Named before the row's values are handed over to the cursor.
            std::vector<std::string> notes = FitNotes(contact.fitted, contact.number);
            bool done = guarded([&] { daten.AddNew(); });
            for (std::size_t c = kColIDNo + 1; done && c < kColCount; ++c)
                done = guarded([&] {
                    // Taken over only once stored: a retry still has the value.
                    daten.SetField(columns[c], std::move(row[c]));
                });
            done = done && guarded([&] { daten.Update(); });
            if (lost) return Pass::Lost;
            if (!done) return Pass::Failed;
            if (!checked && !db.InTransaction()) {
                // The engine rolled the transaction back after a failure the user retried:
                // the lines before are gone, this one was stored on its own.
                result.stored = 0;
                if (!host.Step([&] { db.BeginTransaction(); })) {
                    began = false;
                    ++result.stored;
                    return Pass::Failed;
                }
            }
            ++result.stored;
            for (std::string& note : notes) {
                if (result.notes.size() < kMaxImportNotes) {
                    result.notes.push_back(std::move(note));
                } else {
                    ++result.moreNotes;
                }
            }
            reportPosition(n, readAhead ? 0.5 : 0, readAhead ? 0.5 : 1);
        }
        if (checked && !guarded([&] { db.CommitTransaction(); }))
            return lost ? Pass::Lost : Pass::Failed;
        return Pass::Stored;
    };

    Pass pass;
    while ((pass = storePass()) == Pass::Lost) dropPass();
    bool ok = pass == Pass::Stored;
    if (daten.EditPending()) {
        try {
            daten.CancelUpdate();
        } catch (const EngineError&) {
        }
    }
    if (checked) {
        if (!ok) dropPass();
        if (bad) refuseBad();
    } else if (began && !db.InTransaction()) {
        // After a full disk or an I/O error the engine may have rolled the transaction back
        // itself: then there is nothing to commit, and the lines stored in it are gone.
        result.stored = 0;
    } else if (began && !host.Step([&] { db.CommitTransaction(); })) {
        ok = false;
        result.stored = 0;
        try {
            db.RollbackTransaction();
        } catch (const EngineError&) {
        }
    }
    if (source) result.ignoredColumns = source->IgnoredColumns();
    result.done = ok;
    return result;
}

}  // namespace qv
