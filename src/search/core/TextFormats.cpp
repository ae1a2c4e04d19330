/*
 * Turns address rows into semicolon-separated lines, splits import lines back into fields, and
 * reads and writes such lines in code page 1252. On the way out, a line function builds UTF-8 text
 * and LineWriter converts it and adds the line end. On the way in, LineReader yields undecoded
 * bytes, which need FromCp1252 before SplitImportLine, since that expects UTF-8. Both conversions
 * share one converter per thread and reset it before use. Failures leave as exceptions; file
 * errors carry the errno value and a German text.
 */
#include "search/core/TextFormats.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <string_view>

namespace qv {

namespace {

// ---- code page 1252 ----

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// One converter per thread, opened once: the writers convert every line.
UConverter* Cp1252() {
    // If the initialiser throws, the variable counts as uninitialised and the next call on this
    // thread tries again.
    thread_local std::unique_ptr<UConverter, ConverterCloser> conv = [] {
        UErrorCode err = U_ZERO_ERROR;
        std::unique_ptr<UConverter, ConverterCloser> c(ucnv_open("windows-1252", &err));
        if (U_FAILURE(err)) throw std::runtime_error("ICU: no converter for windows-1252");
        // ICU substitutes the control character 0x1A by default; a reader expects "?".
        ucnv_setSubstChars(c.get(), "?", 1, &err);
        if (U_FAILURE(err)) throw std::runtime_error("ICU: substitution character refused");
        return c;
    }();
    return conv.get();
}

// Bytes below 0x80 are the same in UTF-8 and code page 1252, so the conversions return such text
// unchanged. The loop variable is unsigned because a plain char may be negative and would never
// reach 0x80.
bool IsAscii(const std::string& s) {
    for (unsigned char ch : s) {
        if (ch >= 0x80) return false;
    }
    return true;
}

void CheckLength(std::size_t n) {
    // ICU takes lengths as int32_t, and the largest buffer here is three bytes per unit plus one.
    // At the limit of 536870911 that gives 1610612734, which still fits.
    if (n > INT32_MAX / 4) throw std::length_error("text too long for conversion");
}

// ---- lines ----

void AppendQuoted(std::string& line, const std::string& text) {
    line += '"';
    line += text;
    line += '"';
}

// The line functions index the row by fixed numbers up to 19 without further checks, so they call
// this first.
void RequireRow(const AddressRow& row) {
    if (row.size() != 20) {
        throw std::invalid_argument("address row needs 20 columns, got " +
                                    std::to_string(row.size()));
    }
}

// Column numbers in an AddressRow.
enum Col {
    // These values are indexes into the row, so their order must follow the row's columns. The
    // order of fields in a file is set separately, in ExportLine and MailMergeLine.
    kIDNo,
    kVorname,
    kZuname,
    kGeschlecht,
    kTitel,
    kFirma,
    kAbteilung,
    kPosition,
    kStrasse,
    kPLZ,
    kOrt,
    kLand,
    kTelefonPrivat,
    kTelefonDienst,
    kFax,
    kEMail,
    kURL,
    kKennung,
    kHinweis,
    kFotoFile
};

// Geschlecht as 0, 1 or 2; -1 for null or anything else.
int GenderOf(const Value& v) {
    // The number may arrive as an integer or as text. Text must be exactly one digit: "1" gives 1,
    // while "01" or " 1" gives -1.
    if (v.IsInt()) {
        const std::int64_t g = v.ToInt(-1);
        return g >= 0 && g <= 2 ? static_cast<int>(g) : -1;
    }
    if (v.IsText()) {
        const std::string t = v.ToText();
        if (t == "0" || t == "1" || t == "2") return t[0] - '0';
    }
    return -1;
}

std::string ExportLine(const AddressRow& row, bool withPhoto) {
    RequireRow(row);
    // The file order differs from the row order: the surname comes first and IDNo is left out.
    // kFotoFile must stay last, because the export without photo merely stops one entry earlier.
    static constexpr Col kOrder[] = {kZuname,    kVorname,       kGeschlecht,    kTitel,   kFirma,
                                     kAbteilung, kPosition,      kStrasse,       kPLZ,     kOrt,
                                     kLand,      kTelefonPrivat, kTelefonDienst, kFax,     kEMail,
                                     kURL,       kKennung,       kHinweis,       kFotoFile};
    const std::size_t count = withPhoto ? 19 : 18;
    std::string line;
    line.reserve(256);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) line += ';';
        AppendQuoted(line, row[kOrder[i]].ToText());
    }
    return line;
}

std::string LineNote(std::int64_t lineNumber) {
    // A line number below 1 means that the position is unknown, and the message then goes without
    // it.
    return lineNumber > 0 ? " (Zeile " + std::to_string(lineNumber) + ")" : std::string();
}

}  // namespace

std::string ToCp1252(const std::string& utf8) {
    if (IsAscii(utf8)) return utf8;
    CheckLength(utf8.size());
    // UTF-16 needs at most one unit per UTF-8 byte; cp1252 one byte per UTF-16 unit.
    std::u16string wide(utf8.size(), u'\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t wideLen = 0;
    // Malformed UTF-8 does not fail: each bad sequence becomes U+FFFD, which code page 1252 lacks,
    // so it ends up as "?" in the file.
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(wide.data()), static_cast<int32_t>(wide.size()),
                         &wideLen, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &err);
    if (U_FAILURE(err)) throw std::runtime_error("UTF-8 text cannot be converted");
    UConverter* conv = Cp1252();
    ucnv_resetFromUnicode(conv);
    // The extra byte leaves room for ICU's terminating zero, and the resize below cuts it off
    // again. For example, "ß" is two bytes in UTF-8, one UTF-16 unit, and one byte in the result.
    std::string out(static_cast<std::size_t>(wideLen) + 1, '\0');
    const int32_t n = ucnv_fromUChars(conv, out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(wide.data()), wideLen, &err);
    if (U_FAILURE(err)) throw std::runtime_error("text cannot be converted to code page 1252");
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string FromCp1252(const std::string& bytes) {
    if (IsAscii(bytes)) return bytes;
    CheckLength(bytes.size());
    UConverter* conv = Cp1252();
    ucnv_resetToUnicode(conv);
    std::u16string wide(bytes.size() + 1, u'\0');
    UErrorCode err = U_ZERO_ERROR;
    const int32_t wideLen = ucnv_toUChars(conv, reinterpret_cast<UChar*>(wide.data()),
                                          static_cast<int32_t>(wide.size()), bytes.data(),
                                          static_cast<int32_t>(bytes.size()), &err);
    if (U_FAILURE(err)) throw std::runtime_error("code page 1252 text cannot be converted");
    // One UTF-16 unit needs at most three bytes in UTF-8. The euro sign is such a case: byte 0x80
    // becomes one unit and then E2 82 AC.
    std::string out(static_cast<std::size_t>(wideLen) * 3 + 1, '\0');
    int32_t n = 0;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n,
                       reinterpret_cast<const UChar*>(wide.data()), wideLen, 0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) throw std::runtime_error("code page 1252 text cannot be converted");
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// The 13 names must match the fields of MailMergeLine in number and order: three for the
// salutation, then ten address columns.
std::string MailMergeHeader() {
    return "\"Anrede\";\"AnAnrede\";\"SehrG.\";\"Vorname\";\"Zuname\";\"Titel\";\"Firma\";"
           "\"Abteilung\";\"Position\";\"Straße\";\"PLZ\";\"Ort\";\"Land\"";
}

std::string MailMergeLine(const AddressRow& row) {
    RequireRow(row);
    std::string line;
    line.reserve(200);
    switch (GenderOf(row[kGeschlecht])) {
        case 0:
            line = "\"Herr\";\"Herrn\";\"Sehr geehrter\"";
            break;
        case 1:
            line = "\"Frau\";\"Frau\";\"Sehr geehrte\"";
            break;
        case 2:
            // The second field stays without quotes: readers take it as empty all the same.
            line = "\"\";;\"Sehr geehrte Damen und Herren\"";
            break;
        default:
            // An unknown gender still writes three empty fields, otherwise the names and the
            // address would slide under the wrong headings.
            line = "\"\";\"\";\"\"";
            break;
    }
    for (Col c :
         {kVorname, kZuname, kTitel, kFirma, kAbteilung, kPosition, kStrasse, kPLZ, kOrt, kLand}) {
        line += ';';
        AppendQuoted(line, row[c].ToText());
    }
    return line;
}

std::string BookExportLine(const AddressRow& row) { return ExportLine(row, true); }

// Writes 18 fields; SplitImportLine accepts such a line and leaves the nineteenth field empty.
std::string ResultExportLine(const AddressRow& row) { return ExportLine(row, false); }

// Returns kImportFields fields in the order of the line; fields missing at the end stay empty.
// Each piece runs from one boundary up to the next, so every piece after the first begins with its
// own semicolon.
std::vector<std::string> SplitImportLine(const std::string& line, std::int64_t lineNumber) {
    if (line.empty()) {
        throw ImportLineError{kErrImportEmptyLine, "Leere Zeile in der Import-Datei" +
                                                       LineNote(lineNumber) +
                                                       ": sie enthält keine Adresse."};
    }
    // Boundaries as byte offsets: a semicolon is one byte and never inside a UTF-8 sequence,
    // so the character positions of the rule map onto byte offsets one to one.
    std::vector<std::size_t> bounds;
    bounds.reserve(kImportFields + 1);
    bounds.push_back(0);
    int semicolons = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != ';') continue;
        if (++semicolons > kImportFields - 1) {
            int total = semicolons;
            // The rest of the line is counted only for the message. With 20 semicolons the loop
            // stops at the nineteenth and this adds the last one.
            for (std::size_t j = i + 1; j < line.size(); ++j) total += line[j] == ';';
            throw ImportLineError{kErrImportTooManyFields,
                                  "Zu viele Felder in der Import-Datei" + LineNote(lineNumber) +
                                      ": " + std::to_string(total) +
                                      " Semikolons, erlaubt sind höchstens 18 (19 Felder)."};
        }
        bounds.push_back(i);
    }
    // The last boundary is the line's last character, which so falls out of the last piece.
    std::size_t last = line.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(line[last]) & 0xC0) == 0x80) --last;
    // For the line "a";"b" with its quotes, the boundaries are 0, 3 and 6. The pieces are "a" and
    // ;"b, since the closing quote at 6 is left out, and trimming gives a and b.
    bounds.push_back(last);

    std::vector<std::string> fields(kImportFields);
    for (std::size_t j = 0; j + 1 < bounds.size(); ++j) {
        std::string_view piece(line.data() + bounds[j], bounds[j + 1] - bounds[j]);
        // The separator has to go first, as it hides the opening quote. Each step tests for an
        // empty piece again because the step before may have removed the last character.
        if (!piece.empty() && piece.front() == ';') piece.remove_prefix(1);
        if (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
        if (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
        if (!piece.empty() && piece.back() == ';') piece.remove_suffix(1);
        fields[j] = std::string(piece);
    }
    return fields;
}

std::string FileErrorText(int error) {
    switch (error) {
        case ENOSPC:
            return "Auf dem Datenträger ist kein Platz mehr frei.";
#ifdef EDQUOT
        // Not every platform defines this error number, hence the condition around it.
        case EDQUOT:
            return "Der zugeteilte Speicherplatz auf dem Datenträger ist erschöpft.";
#endif
        case EFBIG:
            return "Die Datei ist zu groß.";
        case EACCES:
        case EPERM:
            return "Zugriff auf die Datei verweigert.";
        case EROFS:
            return "Der Datenträger ist schreibgeschützt.";
        case ENOENT:
            return "Die Datei wurde nicht gefunden.";
        case EISDIR:
            return "Der Name bezeichnet ein Verzeichnis, keine Datei.";
        case EIO:
            return "Ein-/Ausgabefehler beim Zugriff auf die Datei.";
        default:
            return "Fehler beim Zugriff auf die Datei (Systemfehler " + std::to_string(error) +
                   ").";
    }
}

// Overwrites the buffer from its start, so it may be called only once all bytes are consumed, that
// is when pos_ equals end_. Returns false at the end of the file and throws on a read error.
bool LineReader::Fill() {
    if (buffer_.empty()) buffer_.resize(64 * 1024);
    // Cleared so that an old error number is not reported for this read; if the library sets none,
    // EIO stands in.
    errno = 0;
    const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    if (n == 0) {
        if (std::ferror(file_)) {
            const int error = errno != 0 ? errno : EIO;
            throw FileError(error, FileErrorText(error));
        }
        pos_ = end_ = 0;
        return false;
    }
    pos_ = 0;
    end_ = n;
    return true;
}

// Ends a line at LF, CR or CRLF and returns it without the line end. The text a, CRLF, LF, b gives
// "a", an empty line and "b", then false.
bool LineReader::Next(std::string& bytes) {
    bytes.clear();
    // The previous line ended with a CR at the very end of a block. Without this step, the LF
    // opening the next block would count as an extra empty line.
    if (skipLf_) {
        skipLf_ = false;
        if (pos_ == end_ && !Fill()) return false;
        if (buffer_[pos_] == '\n') ++pos_;
    }
    bool any = false;
    for (;;) {
        // At the end of the file, any tells a last line without a line end, which is still
        // delivered, from no line at all.
        if (pos_ == end_ && !Fill()) return any;
        any = true;
        const char* begin = buffer_.data() + pos_;
        const char* stop = buffer_.data() + end_;
        const char* p = begin;
        while (p < stop && *p != '\r' && *p != '\n') ++p;
        bytes.append(begin, p);
        if (p == stop) {
            // The line continues in the next block. Its first part is already in bytes, so Fill
            // may overwrite the buffer.
            pos_ = end_;
            continue;
        }
        pos_ = static_cast<std::size_t>(p - buffer_.data()) + 1;
        if (*p == '\r') {
            if (pos_ < end_) {
                if (buffer_[pos_] == '\n') ++pos_;
            } else {
                skipLf_ = true;  // the LF, if any, is in the next block
            }
        }
        return true;
    }
}

void LineWriter::Write(const std::string& utf8Line) {
    line_ = ToCp1252(utf8Line);
    line_ += "\r\n";
    errno = 0;
    // The stream may hold the bytes back, so a full disk can show up only in a later write or in
    // Flush.
    if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size()) {
        const int error = errno != 0 ? errno : EIO;
        throw FileError(error, FileErrorText(error));
    }
}

void LineWriter::Flush() {
    errno = 0;
    // The error flag is tested too, because a failure of an earlier write can remain set although
    // this flush succeeds.
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        const int error = errno != 0 ? errno : EIO;
        throw FileError(error, FileErrorText(error));
    }
}

}  // namespace qv
