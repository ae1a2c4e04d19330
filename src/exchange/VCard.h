// vCard files: the writer (versions 4.0 and 3.0) and the reader (2.1, 3.0 and 4.0), both
// streaming one card at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/ContactMapping.h"
#include "exchange/TextFormats.h"

namespace qv {

enum class VCardVersion { V3, V4 };

// Largest photo file embedded in a card; larger ones are left out.
inline constexpr std::uintmax_t kMaxEmbeddedPhoto = 1024 * 1024;

// Error numbers of ImportLineError for files that cannot be read.
inline constexpr int kErrCardNoEnd = 3611;    // a card without END:VCARD
inline constexpr int kErrCardPhoto = 3612;    // an embedded photo that is no base64
inline constexpr int kErrCardTooLong = 3613;  // a line beyond any sensible size
inline constexpr int kErrCardCharset = 3614;  // a character set ICU does not know
inline constexpr int kErrNoCard = 3615;       // no BEGIN:VCARD in the whole file
inline constexpr int kErrCsvQuote = 3621;     // a quoted CSV field that is never closed
inline constexpr int kErrCsvTooLong = 3622;   // a CSV record beyond any sensible size
inline constexpr int kErrCsvNoHeader = 3623;  // no header line

// Text value escaping: backslash, comma, semicolon and line breaks (as "\n").
std::string EscapeText(std::string_view text);
// Folds one content line at 75 octets, never inside a UTF-8 character; ends every physical
// line with CR LF.
void AppendFolded(std::string& out, std::string_view line);

// One card for an address, folded and ended with CR LF. photo: the bytes of its photo file
// (empty for none).
std::string VCardCard(const AddressRow& row, VCardVersion version, std::string_view photo = {});

// An address read from a foreign file, with what the command needs besides the row.
struct ImportedContact {
    FittedContact fitted;
    std::string photo;        // decoded picture bytes, empty for none
    std::string photoType;    // "jpeg", "png", "gif" or "bmp"
    std::int64_t number = 0;  // card number, or line number of a CSV record
};

// Where imported addresses come from: a vCard file or a CSV file. Next gives false at the end
// and throws ImportLineError (or FileError) for input it cannot read; after such an error it
// throws the same error again, so that retrying a failed step fails the same way.
class ContactSource {
public:
    virtual ~ContactSource() = default;
    virtual bool Next(ImportedContact& contact) = 0;
};

class VCardReader : public ContactSource {
public:
    explicit VCardReader(std::FILE* file) : lines_(file) {}
    bool Next(ImportedContact& contact) override;

private:
    bool ReadPhysical(std::string& line);
    bool ReadLogical(std::string& line);
    bool NextImpl(ImportedContact& contact);
    void PushBack(std::string& line);  // takes the line's contents; read again next

    LineReader lines_;
    std::string pushedBack_;
    bool hasPushedBack_ = false;
    std::string next_;  // look-ahead buffer of ReadLogical, kept for its capacity
    std::int64_t lineNumber_ = 0;
    std::int64_t cards_ = 0;
    bool firstLine_ = true;
    bool sawText_ = false;
    std::optional<ImportLineError> failed_;
};

}  // namespace qv
