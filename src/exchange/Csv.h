// CSV files with a header line, as the common address programs export them: the encoding and
// delimiter are detected, the header names mapped to the address columns by a table.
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
    CsvRecordReader(std::FILE* file, CsvFormat format) : lines_(file), format_(format) {}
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
    void Apply(const std::vector<std::string>& fields, ContactDraft& draft) const;
    // Header names of the columns that go nowhere, in file order.
    const std::vector<std::string>& Ignored() const { return ignored_; }
    bool MapsAnything() const { return mapped_ > 0; }

    struct Column {
        int target = -1;  // -1: ignored
        int group = 0;    // the number of "Phone 2 - Value" and the like
    };

private:
    std::vector<Column> columns_;
    std::vector<std::string> ignored_;
    int mapped_ = 0;
};

class CsvReader : public ContactSource {
public:
    // Reads the header line at once; throws ImportLineError when there is none.
    explicit CsvReader(std::FILE* file);
    bool Next(ImportedContact& contact) override;
    const std::vector<std::string>& IgnoredColumns() const { return mapping_->Ignored(); }

private:
    CsvRecordReader records_;
    std::optional<CsvMapping> mapping_;
    std::optional<ImportLineError> failed_;
    std::vector<std::string> fields_;
};

}  // namespace qv
