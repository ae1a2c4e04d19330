// The mail-merge file and the address text file: lines in code page 1252 ending in CR LF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "storage/BookSchema.h"
#include "storage/Database.h"

namespace qv {

// One address: the 20 columns of a Daten row in AddressColumns() order (IDNo first).
using AddressRow = std::vector<Value>;

// UTF-8 <-> Windows code page 1252 (ICU). A character cp1252 cannot hold becomes "?"; the five
// bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as the C1 control
// characters of the same number and are written back as those bytes.
std::string ToCp1252(const std::string& utf8);
// Appends the line in cp1252, ended with CR LF.
void AppendCp1252Line(std::string& out, std::string_view utf8Line);
std::string FromCp1252(const std::string& bytes);

// Each returns one line in UTF-8 without the line end; writers add "\r\n" and convert.
// The line builders throw std::invalid_argument for a row without 20 columns.
std::string MailMergeHeader();
// A Geschlecht that is null or not 0, 1 or 2 gives three empty quoted salutation fields.
std::string MailMergeLine(const AddressRow& row);
std::string BookExportLine(const AddressRow& row);    // 19 fields
std::string ResultExportLine(const AddressRow& row);  // 18 fields

// Error numbers of ImportLineError, apart from errno values and the engine's numbers.
inline constexpr int kErrImportEmptyLine = 3601;      // empty line: no first field
inline constexpr int kErrImportTooManyFields = 3602;  // more than 18 semicolons
inline constexpr int kErrImportLineTooLong = 3603;    // longer than any valid line
inline constexpr int kErrImportNulByte = 3604;        // a NUL byte inside a line

// A line of the address text file that cannot be read: the number and German text are those
// reported in the "I/O Fehler:" box.
struct ImportLineError {
    int number;
    std::string description;
};

// Splits one line (UTF-8, without line end) into its fields by the splitting rule; the
// result has kImportFields (19) entries, those the line does not reach empty. Throws
// ImportLineError for an empty line or more than 18 semicolons; lineNumber (1-based, 0 for none)
// goes into its text.
std::vector<std::string> SplitImportLine(const std::string& line, std::int64_t lineNumber = 0);

// A failure reading or writing a text file: errno and a German description.
class FileError : public std::runtime_error {
public:
    FileError(int number, std::string description)
        : std::runtime_error(description), number_(number), description_(std::move(description)) {}
    int Number() const { return number_; }
    const std::string& Description() const { return description_; }

private:
    int number_;
    std::string description_;
};

// A size limit in messages: "4 MB" for 4 MiB.
std::string Megabytes(std::size_t bytes);

// The German text for an errno value of a file operation.
std::string FileErrorText(int error);

// The longest line a valid address text file has (every field full, quoted), in bytes.
std::size_t MaxImportLineBytes();

// How long a line of a file may be, and how a refusal names the file and the limit:
// "Zeile 3 " + file + " ist länger als " + limit.
struct LineLimit {
    // The address text file's.
    explicit LineLimit(std::size_t max = MaxImportLineBytes()) : maxBytes(max) {}
    LineLimit(std::size_t max, int refusal, std::string fileName, std::string limitText)
        : maxBytes(max), number(refusal), file(std::move(fileName)), limit(std::move(limitText)) {}

    std::size_t maxBytes;
    int number = kErrImportLineTooLong;
    std::string file = "der Import-Datei";
    std::string limit;  // empty: "<maxBytes> Zeichen, die längste mögliche Adreßzeile."
};

// Reads one line from a byte buffer of the file: ends at CR LF, CR or LF. Returns false at
// the end of the data; a last line without line end is still a line, an empty file has none.
// Used by the imports to walk a file without loading it whole. Throws FileError on a read error
// and ImportLineError for a line longer than the limit or with a NUL byte, without reading the
// rest of that line; after that every call throws the same error.
class LineReader {
public:
    explicit LineReader(std::FILE* file, std::size_t maxBytes = MaxImportLineBytes())
        : LineReader(file, LineLimit(maxBytes)) {}
    LineReader(std::FILE* file, LineLimit limit) : limit_(std::move(limit)), file_(file) {}
    bool Next(std::string& bytes);
    // Lines returned so far: the number of the last one.
    std::int64_t LinesRead() const { return lines_; }

private:
    bool Fill();  // false at the end of the file
    [[noreturn]] void Refuse(int number, const std::string& what);

    LineLimit limit_;
    std::int64_t lines_ = 0;  // lines returned so far
    std::string error_;       // set once a line was refused
    int errorNumber_ = 0;

    std::FILE* file_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool skipLf_ = false;  // the last line ended in CR: a LF right after it belongs to it
};

// Writes lines through the file's buffer: each line converted to cp1252 and ended with CR LF.
// Throws FileError on I/O failure; call Flush before closing to learn of a failed last write.
class LineWriter {
public:
    explicit LineWriter(std::FILE* file) : file_(file) {}
    void Write(const std::string& utf8Line);
    // Bytes as they are.
    void WriteBytes(std::string_view bytes);
    void Flush();

private:
    std::FILE* file_;
    std::string line_;
};

}  // namespace qv
