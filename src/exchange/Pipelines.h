// One import and one export pipeline for every exchange format. The steps, the transaction,
// the error rule, the duplicates question and the summary are the same for all formats; a
// small adapter per format says how its file is written or read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange/ContactMapping.h"
#include "exchange/Csv.h"
#include "exchange/TextFormats.h"
#include "exchange/VCard.h"
#include "storage/BookSchema.h"
#include "storage/Database.h"

namespace qv {

// The outcome of a step that writes the output file.
enum class FileStep { Done, Cancelled, StartOver };

// What the user may only acknowledge: the file is no ordinary file (an input error), or its
// content cannot be read in its format (a format error).
enum class Refusal { Input, Format };

enum class DuplicateAnswer { Skip, Add, Cancel };

// What a pipeline needs of the program around it.
class ExchangeHost {
public:
    virtual ~ExchangeHost() = default;
    // Runs a step under the error rule of engine and file failures: Retry runs it again. True
    // when it succeeded, false when the user cancelled.
    virtual bool Step(const std::function<void()>& step) = 0;
    // A step that writes the output file: a failure leaves the stream unusable, so Retry starts
    // the file over.
    virtual FileStep WriteStep(const std::function<void()>& step) = 0;
    // Shows a refusal; the command ends.
    virtual void Refuse(Refusal kind, int number, const std::string& text) = 0;
    // How far the work is, 0 to 1.
    virtual void Progress(double done) = 0;
    // count incoming addresses stand in the book already; names: the first few of them.
    virtual DuplicateAnswer AskDuplicates(std::int64_t count,
                                          const std::vector<std::string>& names) = 0;
};

// ---- export ----

// One output format.
class ExportFormat {
public:
    virtual ~ExportFormat() = default;
    // The columns read of each address; they stand at their places in the row given to Add.
    virtual std::vector<Col> Columns() const = 0;
    // The bytes before the first address.
    virtual void Begin(std::string& out) { (void)out; }
    // Appends the bytes of one address.
    virtual void Add(const AddressRow& row, std::string& out) = 0;
};

// The address text file of a book or results export, and the mail-merge file: lines in code
// page 1252 ended by CR LF, made by one of the line builders of TextFormats.h.
class TextLinesExport : public ExportFormat {
public:
    TextLinesExport(std::string (*line)(const AddressRow&), Col lastColumn, bool mailMergeHeader)
        : line_(line), lastColumn_(lastColumn), header_(mailMergeHeader) {}
    std::vector<Col> Columns() const override;
    void Begin(std::string& out) override;
    void Add(const AddressRow& row, std::string& out) override;

private:
    std::string (*line_)(const AddressRow&);
    Col lastColumn_;
    bool header_;
};

class VCardExport : public ExportFormat {
public:
    // readPhoto: the bytes of a stored FotoFile, or nothing; tooBig set for a photo left out
    // for its size. book: the book's file name, for the cards' UIDs.
    using PhotoReader = std::function<std::string(const std::string& stored, bool& tooBig)>;
    VCardExport(VCardVersion version, std::string book, PhotoReader readPhoto)
        : version_(version), book_(std::move(book)), readPhoto_(std::move(readPhoto)) {}
    std::vector<Col> Columns() const override;
    void Begin(std::string& out) override;
    void Add(const AddressRow& row, std::string& out) override;
    // Photos left out for their size, in the last run.
    std::int64_t SkippedPhotos() const { return skippedPhotos_; }

private:
    VCardVersion version_;
    std::string book_;
    PhotoReader readPhoto_;
    std::int64_t skippedPhotos_ = 0;
};

class CsvExport : public ExportFormat {
public:
    explicit CsvExport(CsvLayout layout) : layout_(layout) {}
    std::vector<Col> Columns() const override;
    void Begin(std::string& out) override;
    void Add(const AddressRow& row, std::string& out) override;

private:
    CsvLayout layout_;
};

// Writes every address of the cursor, in its order, into a temporary file beside path that
// replaces path once complete, all in one read transaction; the cursor stays where it is.
// Returns the number of addresses written, or nothing when the user cancelled after a
// failure; the temporary file is gone either way.
std::optional<std::int64_t> RunExport(Database& db, TableCursor& cursor, std::int64_t count,
                                      const std::string& path, ExportFormat& format,
                                      ExchangeHost& host);

// ---- import ----

// One input format.
class ImportFormat {
public:
    virtual ~ImportFormat() = default;
    // A reader over the stream from its start.
    virtual std::unique_ptr<ContactSource> Open(std::FILE* file) = 0;
    // vCard and CSV: the whole file is read and checked before the first address is stored; a
    // file that cannot be read is refused as a format error, addresses that stand in the book
    // already are asked about, and a failure anywhere stores nothing. The address text file is
    // stored line by line as it is read; its faults are I/O errors like any other, and what was
    // stored before one stays.
    virtual bool Checked() const = 0;
};

// The address text file: each line split into its 19 fields, every text column stored as text,
// Geschlecht as 1 for "1", 2 for "2" and 0 for anything else.
class TextFileImport : public ImportFormat {
public:
    std::unique_ptr<ContactSource> Open(std::FILE* file) override;
    bool Checked() const override { return false; }
};

class VCardImport : public ImportFormat {
public:
    std::unique_ptr<ContactSource> Open(std::FILE* file) override;
    bool Checked() const override { return true; }
};

class CsvImport : public ImportFormat {
public:
    std::unique_ptr<ContactSource> Open(std::FILE* file) override;
    bool Checked() const override { return true; }
};

struct ImportOptions {
    // Stores an imported photo and gives its FotoFile value; throws FileError.
    std::function<std::string(const ImportedContact&)> savePhoto;
    // Removes a photo stored by savePhoto whose address was not kept.
    std::function<void(const std::string& fotoFile)> removePhoto;
};

// The most notes an import's summary lists; the rest are counted.
inline constexpr std::size_t kMaxImportNotes = 10;

struct ImportOutcome {
    bool done = false;  // false: refused, or cancelled after a failure
    std::int64_t stored = 0;
    std::int64_t skipped = 0;                 // duplicates skipped
    std::vector<std::string> notes;           // values shortened or left out, the first ones
    std::int64_t moreNotes = 0;               // and how many more
    std::vector<std::string> ignoredColumns;  // CSV columns with values that went nowhere
};

// Adds the addresses of the file at path to the book through the cursor over Daten.
ImportOutcome RunImport(Database& db, TableCursor& daten, const std::string& path,
                        ImportFormat& format, ExchangeHost& host, const ImportOptions& options);

}  // namespace qv
