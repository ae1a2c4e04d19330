/*
 * Turns address rows into lines of code page 1252 text and such lines back into fields. On the way
 * out a line is built as UTF-8 from a row, and LineWriter converts it and adds CR LF. On the way
 * in LineReader cuts the bytes into lines, FromCp1252 makes UTF-8 of them and SplitImportLine
 * takes the fields apart. Both conversions share one pair of tables, built on first use. Reader
 * and writer work on a FILE that they neither open nor close. A failed read or write surfaces as
 * FileError, a line that breaks the format as ImportLineError.
 */
#include "exchange/TextFormats.h"

#include <unicode/ucnv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "storage/BookSchema.h"

namespace qv {

namespace {

// ---- code page 1252 ----

// The code page's two directions as tables, filled once from ICU's windows-1252 converter:
// every line of a file passes through here, and a lookup is far cheaper than a converter
// call per line.
constexpr std::uint16_t kDropped = 0x100;

// Entries of fromBmp need more than eight bits: 0 to 0xFF are bytes to write, and kDropped (0x100)
// lies just past them, so the marker cannot be mistaken for a byte.
struct Cp1252Tables {
    std::array<std::uint16_t, 0x10000> fromBmp{};  // UTF-16 unit -> byte, "?" or kDropped
    std::array<char32_t, 256> toUnicode{};
};

// Converts all BMP characters in one call and all 256 bytes in another, then sorts the results
// into the two arrays. Throws std::runtime_error when ICU refuses or the code page is not one byte
// per character.
Cp1252Tables BuildTables() {
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open("windows-1252", &err),
                                                            &ucnv_close);
    if (U_FAILURE(err)) throw std::runtime_error("ICU: no converter for windows-1252");
    // ICU substitutes the control character 0x1A by default; a reader expects "?".
    ucnv_setSubstChars(conv.get(), "?", 1, &err);
    if (U_FAILURE(err)) throw std::runtime_error("ICU: substitution character refused");

    Cp1252Tables t;
    std::vector<UChar> units;
    units.reserve(0x10000);
    for (char32_t u = 0; u < 0x10000; ++u) {
        // Surrogates are no characters by themselves, and 0xDBFF followed by 0xDC00 would be read
        // as a pair. Left out here, they keep kDropped in the table.
        if (u < 0xD800 || u > 0xDFFF) units.push_back(static_cast<UChar>(u));
    }
    // The streaming call reports for each byte the character it came from: ICU writes nothing
    // at all for the default-ignorable characters (zero-width joiners and the like).
    std::string bytes(units.size(), '\0');
    // One slot per unit is enough for one byte per character; a longer output would make ICU
    // report an overflow, which the check below turns into an exception.
    std::vector<int32_t> offsets(units.size(), -1);
    char* target = bytes.data();
    const UChar* source = units.data();
    ucnv_fromUnicode(conv.get(), &target, bytes.data() + bytes.size(), &source,
                     units.data() + units.size(), offsets.data(), true, &err);
    if (U_FAILURE(err) || source != units.data() + units.size()) {
        throw std::runtime_error("ICU: windows-1252 is not one byte per character");
    }
    // Comes before the loop: a character for which ICU wrote no byte is not visited there and has
    // to keep the marker.
    t.fromBmp.fill(kDropped);
    for (std::ptrdiff_t k = 0; k < target - bytes.data(); ++k) {
        // An offset counts positions in units, not code points, and the two part after the
        // surrogate gap: position 0xD800 holds U+E000. Hence the lookup through units.
        t.fromBmp[units[offsets[k]]] = static_cast<unsigned char>(bytes[k]);
    }

    std::string all(256, '\0');
    for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
    // One place more than the 256 characters, for the terminating zero that ICU adds when there is
    // room.
    std::array<UChar, 257> wide{};
    ucnv_resetToUnicode(conv.get());
    const int32_t m = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()),
                                    all.data(), static_cast<int32_t>(all.size()), &err);
    if (U_FAILURE(err) || m != 256) {
        throw std::runtime_error("ICU: windows-1252 does not read one character per byte");
    }
    for (int b = 0; b < 256; ++b) t.toUnicode[b] = wide[b];
    return t;
}

// The local static is built by the first caller while concurrent callers wait. If building throws,
// the next call tries again.
const Cp1252Tables& Tables() {
    static const Cp1252Tables tables = BuildTables();
    return tables;
}

// Length of the UTF-8 sequence at s[i] and its code point; 0 when the bytes there are no
// valid sequence, with 'skip' set to the bytes of its longest valid beginning (at least 1),
// which count as one unreadable character.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& cp, std::size_t& skip) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = at(i);
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms of
    // ASCII; all of them fall to the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0F;
        // The narrower second-byte ranges keep out overlong forms (0xE0, 0xF0) and code points
        // above 0x10FFFF (0xF4).
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        skip = 1;
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        // The length test stands first, so a sequence cut off by the end of the text fails without
        // a read past it.
        const bool ok = i + k < s.size() && at(i + k) >= (k == 1 ? lo : 0x80) &&
                        at(i + k) <= (k == 1 ? hi : 0xBF);
        if (!ok) {
            // For E2 82 41 the third byte fails at k = 2: two bytes count as one unreadable
            // character, and the 'A' is decoded on its own next.
            skip = k;
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x02, then 0x82, then 0x20AC, the
        // euro sign.
        cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    return len;
}

void AppendCp1252(std::string& out, std::string_view utf8) {
    const Cp1252Tables& t = Tables();
    // The output cannot outgrow the input, since each byte written uses up at least one byte read.
    out.reserve(out.size() + utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char ch = static_cast<unsigned char>(utf8[i]);
        if (ch < 0x80) {
            out += static_cast<char>(ch);
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t skip = 0;
        const std::size_t len = DecodeUtf8(utf8, i, cp, skip);
        if (len == 0) {
            out += '?';
            i += skip;
            continue;
        }
        i += len;
        // The table ends at 0xFFFF, so this test has to come before the lookup.
        if (cp >= 0x10000) {
            out += '?';
        } else if (t.fromBmp[cp] != kDropped) {
            out += static_cast<char>(t.fromBmp[cp]);
        }
    }
}

// Three bytes are the longest form needed: the code points come from toUnicode, whose entries are
// single UTF-16 units.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// ---- lines ----

void AppendQuoted(std::string& line, const std::string& text) {
    line += '"';
    line += text;
    line += '"';
}

// The line builders index the row by column without a bounds check, so they call this first.
void RequireRow(const AddressRow& row) {
    if (row.size() != kColCount) {
        throw std::invalid_argument("address row needs 20 columns, got " +
                                    std::to_string(row.size()));
    }
}

// Geschlecht as 0, 1 or 2; -1 for null or anything else.
int GenderOf(const Value& v) {
    if (v.IsInt()) {
        const std::int64_t g = v.ToInt(-1);
        return g >= 0 && g <= 2 ? static_cast<int>(g) : -1;
    }
    if (v.IsText()) {
        const std::string t = v.ToText();
        // The text must be exactly one digit: "01" or " 1" gives -1.
        if (t == "0" || t == "1" || t == "2") return t[0] - '0';
    }
    return -1;
}

// Writes the columns in kImportOrder, the order of the import's fields. Nineteen fields make 18
// semicolons, the most that SplitImportLine accepts.
std::string ExportLine(const AddressRow& row, bool withPhoto) {
    RequireRow(row);
    // A results line ends after Hinweis, the field before FotoFile.
    static_assert(kImportOrder[kImportFields - 1] == kColFotoFile);
    const std::size_t count = withPhoto ? kImportFields : kImportFields - 1;
    std::string line;
    line.reserve(256);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) line += ';';
        AppendQuoted(line, row[kImportOrder[i]].ToText());
    }
    return line;
}

std::string LineNote(std::int64_t lineNumber) {
    return lineNumber > 0 ? " (Zeile " + std::to_string(lineNumber) + ")" : std::string();
}

}  // namespace

std::string ToCp1252(const std::string& utf8) {
    std::string out;
    AppendCp1252(out, utf8);
    return out;
}

std::string FromCp1252(const std::string& bytes) {
    const Cp1252Tables& t = Tables();
    std::string out;
    // The extra eighth is an estimate for bytes from 0x80 up, which grow to two or three; a text
    // with more of them just reallocates.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            AppendUtf8(out, t.toUnicode[b]);
        }
    }
    return out;
}

// Thirteen names in the order of MailMergeLine's fields: three for the salutation, then ten
// columns. A change to one needs the same change in the other.
std::string MailMergeHeader() {
    return "\"Anrede\";\"AnAnrede\";\"SehrG.\";\"Vorname\";\"Zuname\";\"Titel\";\"Firma\";"
           "\"Abteilung\";\"Position\";\"Straße\";\"PLZ\";\"Ort\";\"Land\"";
}

std::string MailMergeLine(const AddressRow& row) {
    RequireRow(row);
    std::string line;
    line.reserve(200);
    switch (GenderOf(row[kColGeschlecht])) {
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
            line = "\"\";\"\";\"\"";
            break;
    }
    for (Col c : {kColVorname, kColZuname, kColTitel, kColFirma, kColAbteilung, kColPosition,
                  kColStrasse, kColPLZ, kColOrt, kColLand}) {
        line += ';';
        AppendQuoted(line, row[c].ToText());
    }
    return line;
}

std::string BookExportLine(const AddressRow& row) { return ExportLine(row, true); }

std::string ResultExportLine(const AddressRow& row) { return ExportLine(row, false); }

// Each piece runs from one boundary up to the next and so begins with its own semicolon. For
// "A";"B" the boundaries are 0, 3 and 6: the pieces are "A" with both quotes and ;"B without its
// closing quote, which trim to A and B.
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
            // Counts on to the end of the line, so that the message gives the full number and not
            // just 19.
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
    // Stepping back over continuation bytes drops a last character of several bytes whole. After a
    // final semicolon this boundary repeats the one before, and the last piece is empty.
    bounds.push_back(last);

    // At most 18 semicolons give at most 20 boundaries and 19 pieces, so j stays within the
    // fields.
    std::vector<std::string> fields(kImportFields);
    for (std::size_t j = 0; j + 1 < bounds.size(); ++j) {
        std::string_view piece(line.data() + bounds[j], bounds[j + 1] - bounds[j]);
        if (!piece.empty() && piece.front() == ';') piece.remove_prefix(1);
        // At most one quote goes from each end; quotes further inside stay in the field.
        if (!piece.empty() && piece.front() == '"') piece.remove_prefix(1);
        if (!piece.empty() && piece.back() == '"') piece.remove_suffix(1);
        if (!piece.empty() && piece.back() == ';') piece.remove_suffix(1);
        fields[j] = std::string(piece);
    }
    return fields;
}

std::string Megabytes(std::size_t bytes) {
    // Adding half a MiB rounds to the nearest: 1.5 MiB gives "2 MB", 1.4 MiB "1 MB".
    return std::to_string((bytes + 512 * 1024) / (1024 * 1024)) + " MB";
}

std::string FileErrorText(int error) {
    switch (error) {
        case ENOSPC:
            return "Auf dem Datenträger ist kein Platz mehr frei.";
#ifdef EDQUOT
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

// Overwrites the block, so it may be called only when pos_ has reached end_.
bool LineReader::Fill() {
    if (buffer_.empty()) buffer_.resize(64 * 1024);
    // fread need not set errno when it fails; clearing it keeps an older error out of the message,
    // and EIO stands in if it stays 0.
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

std::size_t MaxImportLineBytes() {
    static constexpr std::size_t max = [] {
        std::size_t bytes = 0;
        for (Col c : kImportOrder) {
            // Columns of other types count as one character. Quotes and semicolons then add 2 * 19
            // + 18 = 56 bytes.
            const ColumnDef& f = kAddressColumns[c];
            bytes += f.type == FieldType::Text ? static_cast<std::size_t>(f.size) : 1;
        }
        // Two quotes per field, a semicolon between two; one byte per character in cp1252.
        return bytes + 2 * kImportFields + (kImportFields - 1);
    }();
    return max;
}

void LineReader::Refuse(int number, const std::string& what) {
    errorNumber_ = number;
    // The refused line has not been counted yet, hence the + 1. A non-empty error_ is also the
    // mark by which Next repeats the error.
    error_ = "Zeile " + std::to_string(lines_ + 1) + " " + limit_.file + " " + what;
    throw ImportLineError{errorNumber_, error_};
}

bool LineReader::Next(std::string& bytes) {
    if (!error_.empty()) throw ImportLineError{errorNumber_, error_};
    bytes.clear();
    if (skipLf_) {
        skipLf_ = false;
        // The CR was the last byte of its block and its line is already out; if the file ends
        // here, no further line follows.
        if (pos_ == end_ && !Fill()) return false;
        if (buffer_[pos_] == '\n') ++pos_;
    }
    bool any = false;
    for (;;) {
        // The end of the data closes a last line without line end; with no byte read since the
        // last line there is none.
        if (pos_ == end_ && !Fill()) {
            if (any) ++lines_;
            return any;
        }
        any = true;
        const char* begin = buffer_.data() + pos_;
        const char* stop = buffer_.data() + end_;
        const char* p = begin;
        while (p < stop && *p != '\r' && *p != '\n') ++p;
        const auto n = static_cast<std::size_t>(p - begin);
        if (std::memchr(begin, '\0', n) != nullptr)
            Refuse(kErrImportNulByte, "enthält ein Nullzeichen (Byte 0); das ist keine Textdatei.");
        // Tested before the append, so a file without line ends cannot make the line grow past the
        // limit.
        if (bytes.size() + n > limit_.maxBytes)
            Refuse(limit_.number,
                   "ist länger als " + (limit_.limit.empty()
                                            ? std::to_string(limit_.maxBytes) +
                                                  " Zeichen, die längste mögliche Adreßzeile."
                                            : limit_.limit));
        bytes.append(begin, p);
        // No line end in this block: keep what there is and go on in the next one.
        if (p == stop) {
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
        ++lines_;
        return true;
    }
}

void AppendCp1252Line(std::string& out, std::string_view utf8Line) {
    AppendCp1252(out, utf8Line);
    out += "\r\n";
}

void LineWriter::Write(const std::string& utf8Line) {
    // Clearing keeps the capacity, so that later lines need no new allocation.
    line_.clear();
    AppendCp1252Line(line_, utf8Line);
    WriteBytes(line_);
}

void LineWriter::WriteBytes(std::string_view bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        const int error = errno != 0 ? errno : EIO;
        throw FileError(error, FileErrorText(error));
    }
}

void LineWriter::Flush() {
    errno = 0;
    // Buffered bytes may reach the disk only here, and ferror also shows an earlier write that
    // failed.
    if (std::fflush(file_) != 0 || std::ferror(file_)) {
        const int error = errno != 0 ? errno : EIO;
        throw FileError(error, FileErrorText(error));
    }
}

}  // namespace qv
