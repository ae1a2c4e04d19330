// vCard files: the writer (versions 4.0 and 3.0) and the reader (2.1, 3.0 and 4.0), both
// streaming one card at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/ContactMapping.h"
#include "exchange/TextFormats.h"

namespace qv {

enum class VCardVersion { V3, V4 };

// Largest photo file embedded in a card; larger ones are left out.
inline constexpr std::uintmax_t kMaxEmbeddedPhoto = 1024 * 1024;

// The longest content line a reader takes, with its folded continuations (a photo of
// kMaxEmbeddedPhoto is about 1.4 MB of base64), and the most a card may hold in all; larger
// ones are refused with the line and the limit named.
inline constexpr std::size_t kMaxVCardLine = 4u * 1024 * 1024;
inline constexpr std::size_t kMaxVCardCard = 8u * 1024 * 1024;

// Error numbers of ImportLineError for files that cannot be read.
inline constexpr int kErrCardNoEnd = 3611;    // a card without END:VCARD
inline constexpr int kErrCardPhoto = 3612;    // an embedded photo that is no base64
inline constexpr int kErrCardTooLong = 3613;  // a line or card beyond its limit
inline constexpr int kErrCardCharset = 3614;  // a character set ICU does not know
inline constexpr int kErrNoCard = 3615;       // no BEGIN:VCARD in the whole file
inline constexpr int kErrCsvQuote = 3621;     // a quoted CSV field that is never closed
inline constexpr int kErrCsvTooLong = 3622;   // a CSV line or record beyond its limit
inline constexpr int kErrCsvNoHeader = 3623;  // no header line

// Text value escaping: backslash, comma, semicolon and line breaks (as "\n").
std::string EscapeText(std::string_view text);
// Folds one content line at 75 octets, never inside a UTF-8 character; ends every physical
// line with CR LF.
void AppendFolded(std::string& out, std::string_view line);

// The UID of an address's card: stable over repeated exports of the same book, different for
// every address of it. A name-based UUID (RFC 4122 version 5, SHA-1) of the text
// "quorvane:<book file name>/<IDNo>" in the URL namespace, written as "urn:uuid:...".
std::string VCardUid(std::string_view book, std::int64_t idNo);

// One card for an address, folded and ended with CR LF. photo: the bytes of its photo file
// (empty for none); book: the book's file name for the card's UID (a row without IDNo gets
// none).
std::string VCardCard(const AddressRow& row, VCardVersion version, std::string_view photo = {},
                      std::string_view book = {});

// An address read from a foreign file, with what the command needs besides the row.
struct ImportedContact {
    FittedContact fitted;
    std::string photo;        // decoded picture bytes, empty for none
    std::string photoType;    // "jpeg", "png", "gif" or "bmp"
    std::int64_t number = 0;  // its place in the file: 1 for the first card or record
    std::int64_t line = 0;    // the line it starts on
};

// Where imported addresses come from: a vCard, CSV or address text file. Next gives false at
// the end and throws ImportLineError (or FileError) for input it cannot read; after such an
// error it throws the same error again, so that retrying a failed step fails the same way.
class ContactSource {
public:
    virtual ~ContactSource() = default;
    virtual bool Next(ImportedContact& contact) = 0;
    // Names of the file's columns that go nowhere (CSV), in file order.
    virtual std::vector<std::string> IgnoredColumns() const { return {}; }
};

class VCardReader : public ContactSource {
public:
    explicit VCardReader(std::FILE* file);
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

// Where the value of a content line begins: its first colon outside a quoted parameter value;
// npos for a line without one.
inline std::size_t ValueColon(std::string_view line) {
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == ':' && !quoted) return i;
    }
    return std::string_view::npos;
}

}  // namespace qv
