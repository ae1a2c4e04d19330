// CSV files with a header line, as the common address programs export them: the encoding and
// delimiter are detected, the header names mapped to the address columns by a table. And the
// program's own CSV export in two layouts.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exchange/ContactMapping.h"
#include "exchange/TextFormats.h"
#include "exchange/VCard.h"

namespace qv {

// The longest record a reader takes (a line, or the lines of a record with quoted line
// breaks); a longer one is refused with its line and the limit named.
inline constexpr std::size_t kMaxCsvRecord = 4u * 1024 * 1024;

struct CsvFormat {
    bool utf8 = true;  // else Windows code page 1252
    char delimiter = ',';
};

// Reads the file once to learn its encoding (UTF-8 when every line is, a BOM is skipped) and
// its delimiter (the most frequent of "," ";" and tab outside quotes in the header line);
// leaves the file at its start. Throws FileError on a read error.
CsvFormat DetectCsvFormat(std::FILE* file);

// Records of a CSV file: quoted fields may hold delimiters, doubled quotes and line breaks.
class CsvRecordReader {
public:
    CsvRecordReader(std::FILE* file, CsvFormat format);
    // One record as UTF-8 fields; line: the line it starts on. False at the end. Throws
    // ImportLineError for a quote that is never closed.
    bool Next(std::vector<std::string>& fields, std::int64_t& line);

private:
    LineReader lines_;
    CsvFormat format_;
    std::int64_t lineNumber_ = 0;
    bool first_ = true;
};

// The header names and what each column is stored as.
class CsvMapping {
public:
    explicit CsvMapping(const std::vector<std::string>& header);
    // Fills the draft from one record; notes the ignored columns that hold a value.
    void Apply(const std::vector<std::string>& fields, ContactDraft& draft);
    // Header names of the columns that go nowhere, in file order.
    const std::vector<std::string>& Ignored() const { return ignored_; }
    // Those of them that held a value in a record applied so far.
    std::vector<std::string> IgnoredWithValues() const;
    bool MapsAnything() const { return mapped_ > 0; }

    struct Column {
        int target = -1;   // -1: ignored
        int group = 0;     // the number of "Phone 2 - Value" and the like
        int ignored = -1;  // its place in ignored_
    };

private:
    std::vector<Column> columns_;
    std::vector<std::string> ignored_;
    std::vector<bool> ignoredFilled_;
    int mapped_ = 0;
};

class CsvReader : public ContactSource {
public:
    // Reads the header line at once; throws ImportLineError when there is none.
    explicit CsvReader(std::FILE* file);
    bool Next(ImportedContact& contact) override;
    // Every header name that goes nowhere.
    const std::vector<std::string>& UnmappedColumns() const { return mapping_->Ignored(); }
    // Those that held a value in a record read so far.
    std::vector<std::string> IgnoredColumns() const override {
        return mapping_->IgnoredWithValues();
    }

private:
    CsvRecordReader records_;
    std::optional<CsvMapping> mapping_;
    std::optional<ImportLineError> failed_;
    std::vector<std::string> fields_;
    std::int64_t recordsRead_ = 0;
};

// The two layouts of the program's CSV export, both UTF-8 with a byte order mark, comma
// separated and quoted as RFC 4180 says, one record per address ended by CR LF:
// Program: a header of the program's German column names, every column but IDNo.
// MailPrograms: the English header names of the common desktop mail program's contact export,
// which mail programs and web address books import as they are.
enum class CsvLayout { Program, MailPrograms };
// The byte order mark and the header record.
std::string CsvHeader(CsvLayout layout);
void AppendCsvRecord(std::string& out, const AddressRow& row, CsvLayout layout);
// The columns AppendCsvRecord reads.
std::vector<Col> CsvColumns(CsvLayout layout);

}  // namespace qv
