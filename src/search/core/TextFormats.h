// The mail-merge file and the address text file: lines in code page 1252 ending in CR LF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "storage/Database.h"

namespace qv {

// One address: the 20 columns of a Daten row in AddressColumns() order (IDNo first).
using AddressRow = std::vector<Value>;

// UTF-8 <-> Windows code page 1252 (ICU). A character cp1252 cannot hold becomes "?".
std::string ToCp1252(const std::string& utf8);
std::string FromCp1252(const std::string& bytes);

// Each returns one line in UTF-8 without the line end; writers add "\r\n" and convert.
std::string MailMergeHeader();
std::string MailMergeLine(const AddressRow& row);
std::string BookExportLine(const AddressRow& row);    // 19 fields
std::string ResultExportLine(const AddressRow& row);  // 18 fields

// A line of the address text file that cannot be read: the number and German text are those
// reported in the "I/O Fehler:" box.
struct ImportLineError {
    int number;
    std::string description;
};

// Splits one line (UTF-8, without line end) into its fields by the splitting rule; the
// result has 19 entries, those the line does not reach empty. Throws ImportLineError for an
// empty line or more than 18 semicolons.
std::vector<std::string> SplitImportLine(const std::string& line);

// Reads one line from a byte buffer of the file: ends at CR LF, CR or LF. Returns false at
// the end of the data. Used by the import to walk a file without loading it whole.
class LineReader {
public:
    explicit LineReader(std::FILE* file) : file_(file) {}
    bool Next(std::string& bytes);

private:
    std::FILE* file_;
};

// Writes lines through a buffer: each line converted to cp1252 and ended with CR LF.
class LineWriter {
public:
    explicit LineWriter(std::FILE* file) : file_(file) {}
    void Write(const std::string& utf8Line);  // throws EngineError-like std::runtime_error on I/O failure

private:
    std::FILE* file_;
};

}  // namespace qv
