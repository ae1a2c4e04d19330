/*
 * Writes an address row as a vCard 3.0 or 4.0 and reads the cards of a file one by one into
 * contacts. Writing collects properties, escapes their text and folds the lines. Reading works in
 * layers: physical lines are joined to logical ones, each is split into name, parameters and raw
 * value, and the decoded values fill a draft that is fitted to the columns after END:VCARD.
 * Finding the end of a logical line takes one line of lookahead, which goes back into a slot and
 * corrects the line count. The first format error ends the reader for good.
 */
#include "exchange/VCard.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace qv {

namespace {

// Changes A to Z only, so the bytes of UTF-8 characters pass through untouched and the locale has
// no say.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The person's name as it is written: title, first name, surname.
std::string DisplayName(const std::string& titel, const std::string& vorname,
                        const std::string& zuname) {
    std::string out;
    for (const std::string* part : {&titel, &vorname, &zuname}) {
        if (part->empty()) continue;
        if (!out.empty()) out += ' ';
        out += *part;
    }
    return out;
}

// Line breaks are left out rather than escaped, so a wrapped address comes together again.
std::string OneLineUri(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

// ---- reading ----

struct Property {
    std::string name;                // upper case, without group
    std::vector<std::string> types;  // lower case, from TYPE= and bare parameters
    std::string encoding;            // lower case
    std::string charset;
    // The default stands for a property that states no preference.
    int pref = kNotPreferred;  // PREF=n, or 1 for TYPE=pref
    Col column = kColIDNo;     // X-QUORVANE=<column> of the program's own cards
    // Quoted-printable, character set and backslashes are undone later by NextImpl, because each
    // depends on the parameters or on the kind of property.
    std::string value;         // raw bytes after the colon
};

// The column a telephone number of the program's own card names, kColIDNo for none.
Col PhoneColumnNamed(std::string_view name) {
    // Only the three telephone columns are accepted, so a card cannot direct a number into some
    // other field. The name must match in case too.
    for (const Col c : {kColTelefonPrivat, kColTelefonDienst, kColFax})
        if (name == ColumnName(c)) return c;
    return kColIDNo;
}

void ToUpperInPlace(std::string& s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// Only the first argument is folded; the second has to be in upper case already.
bool EqualsNoCase(std::string_view a, std::string_view upper) {
    if (a.size() != upper.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (c != upper[i]) return false;
    }
    return true;
}

// One parameter of a property ("TYPE=a,b", "ENCODING=b", or a bare word of vCard 2.1).
void AddParameter(std::string_view param, Property& p) {
    const std::size_t eq = param.find('=');
    // A parameter without "=" counts as a type: HOME is handled like TYPE=home.
    std::string key =
        eq == std::string_view::npos ? std::string("TYPE") : Upper(param.substr(0, eq));
    std::string value(eq == std::string_view::npos ? param : param.substr(eq + 1));
    // Quotes go before the split at commas, so TYPE="work,voice" gives two types just as the
    // unquoted form does.
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    const std::string lower = Lower(value);
    if (key == "TYPE" &&
        (lower == "quoted-printable" || lower == "base64" || lower == "b" || lower == "8bit")) {
        key = "ENCODING";  // vCard 2.1 allows the encoding as a bare word
    }
    if (key == "ENCODING") {
        p.encoding = lower;
    } else if (key == "CHARSET") {
        p.charset = std::move(value);
    } else if (key == "PREF") {
        int n = 0;
        // Stopping once n is above 100 keeps the number from overflowing: "1000" ends at 1000 and
        // is then refused by the range test. Reading also ends at the first character that is no
        // digit, so "12x" counts as 12.
        for (const char c : lower) {
            if (c < '0' || c > '9' || n > 100) break;
            n = n * 10 + (c - '0');
        }
        if (n >= 1 && n <= 100 && MorePreferred(n, p.pref)) p.pref = n;
    } else if (key == "X-QUORVANE") {
        p.column = PhoneColumnNamed(value);
    } else if (key == "TYPE") {
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = lower.find(',', start);
            // Without a further comma the count is far too large, and substr cuts it to the rest
            // of the text.
            p.types.push_back(lower.substr(start, comma - start));
            if (p.types.back() == "pref") p.pref = 1;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
}

// Splits "group.NAME;P=a,b;BARE:value". False for a line without a colon. Reuses the buffers
// of p: this runs for every line of a file of many cards.
bool ParseProperty(const std::string& line, Property& p) {
    const std::size_t colon = ValueColon(line);
    if (colon == std::string::npos) return false;
    // Since p is reused, everything that a line may leave unset has to be reset here; a type or
    // encoding left over from the line before would be applied to this one.
    p.types.clear();
    p.encoding.clear();
    p.charset.clear();
    p.pref = kNotPreferred;
    p.column = kColIDNo;
    p.value.assign(line, colon + 1, std::string::npos);
    const std::string_view head(line.data(), colon);
    std::size_t start = 0;
    bool first = true;
    bool quoted = false;
    // Runs one step past the end, so that the last part is handled although no semicolon follows
    // it.
    for (std::size_t i = 0; i <= head.size(); ++i) {
        if (i < head.size()) {
            // A semicolon between quotes belongs to the parameter's value and separates nothing.
            if (head[i] == '"') quoted = !quoted;
            if (head[i] != ';' || quoted) continue;
        }
        const std::string_view part = head.substr(start, i - start);
        start = i + 1;
        if (first) {
            first = false;
            std::string_view name = part;
            // The group before the dot is dropped: "item1.TEL" becomes "TEL".
            if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos)
                name.remove_prefix(dot + 1);
            p.name.assign(name);
            ToUpperInPlace(p.name);
        } else {
            AddParameter(part, p);
        }
    }
    return true;
}

bool HasType(const Property& p, const char* type) {
    return std::find(p.types.begin(), p.types.end(), type) != p.types.end();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Turns =C3=A4 into the two bytes C3 A4. The result is bytes and not yet text; the character set
// is applied afterwards. An "=" without two hex digits after it stays as it is.
std::string DecodeQuotedPrintable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '=' && i + 2 < s.size()) {
            const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        if (s[i] == '=' && i + 1 == s.size()) break;  // a soft line break at the very end
        out += s[i];
    }
    return out;
}

// Splits a value at the separators that are not escaped and unescapes each part.
std::vector<std::string> SplitValue(std::string_view value, char separator) {
    // There is at least one part, so an empty value gives one empty string. With ';' as separator,
    // a\;b;c gives "a;b" and "c".
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            // \n and \N become a line break; any other escaped character stands for itself. A
            // backslash at the very end has nothing to escape and is kept.
            const char n = value[++i];
            parts.back() += (n == 'n' || n == 'N') ? '\n' : n;
        } else if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// The components of a structured value (N, ADR, ORG), separated by semicolons.
std::vector<std::string> Components(std::string_view value) { return SplitValue(value, ';'); }

// Cards may leave off trailing components; a missing one reads as empty.
std::string Component(const std::vector<std::string>& parts, std::size_t k) {
    return k < parts.size() ? parts[k] : std::string();
}

// Same escapes as in SplitValue, but for values that are one text: semicolons and commas in it do
// not split.
std::string Unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const char n = value[++i];
            out += (n == 'n' || n == 'N') ? '\n' : n;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Tells data from the next property, whose colon is not in the alphabet. An empty line is no data
// either and so ends the block.
bool IsBase64Line(std::string_view line) {
    if (line.empty()) return false;
    for (const char c : line) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=' || c == ' ' ||
                        c == '\t';
        if (!ok) return false;
    }
    return true;
}

// Falls back from the full name to first name and surname, then to the organisation; may still be
// empty.
std::string CardName(const ContactDraft& d) {
    if (!d.fullName.empty()) return d.fullName;
    std::string name = d.given;
    if (!d.family.empty()) name += (name.empty() ? "" : " ") + d.family;
    return name.empty() ? d.org : name;
}

// "vCard Nr. 2 „Eva Schmidt“ (Zeile 7)", to follow "Die " or "in der ".
std::string CardLabel(std::int64_t number, const ContactDraft& d, std::int64_t line) {
    std::string label = "vCard Nr. " + std::to_string(number);
    // The draft holds what was read so far, so an error ahead of the name lines gives a label
    // without a name.
    const std::string name = CardName(d);
    if (!name.empty()) label += " \xE2\x80\x9E" + name + "\xE2\x80\x9C";  // „name“
    return label + " (Zeile " + std::to_string(line) + ")";
}

// Whether the parameters of a content line (the part before its colon) ask for
// quoted-printable: then a final "=" is a soft line break, and the next line continues the
// value as it stands, a leading blank included.
bool IsQuotedPrintable(const std::string& line) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) colon = line.size();
    static constexpr std::string_view kWord = "QUOTED-PRINTABLE";
    // Looks for the word anywhere before the colon, which covers both ENCODING=QUOTED-PRINTABLE
    // and the bare form. Adding on the left side avoids an unsigned underflow for a short line.
    for (std::size_t i = 0; i + kWord.size() <= colon; ++i)
        if (EqualsNoCase(std::string_view(line).substr(i, kWord.size()), kWord)) return true;
    return false;
}

// The categories of a CATEGORIES value: a list separated by commas, each part unescaped.
std::vector<std::string> CategoryList(std::string_view value) { return SplitValue(value, ','); }

// Kennung as a list of categories: each part of it between commas, escaped on its own.
std::string CategoriesValue(const std::string& kennung) {
    // Escaping Kennung as a whole would turn its commas into text and make one category of the
    // list. Here "a;b,c" becomes a\;b,c, which CategoryList reads back as "a;b" and "c".
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = kennung.find(',', start);
        out += EscapeText(std::string_view(kennung).substr(start, comma - start));
        if (comma == std::string::npos) return out;
        out += ',';
        start = comma + 1;
    }
}

// The URL namespace of RFC 4122, for name-based UUIDs.
constexpr unsigned char kUrlNamespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                             0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

}  // namespace

std::string EscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case ',':
                out += "\\,";
                break;
            case ';':
                out += "\\;";
                break;
            case '\r':
                // CR LF counts as one break. No bare line break may remain in the result, since a
                // reader would take what follows as a new property.
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                out += "\\n";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A line holds at most 75 bytes without its CR LF. A line of 200 ASCII characters comes out with
// 75, 74 and 51 of them, the last two pieces behind a blank, and ReadLogical takes exactly that
// blank away again.
void AppendFolded(std::string& out, std::string_view line) {
    std::size_t pos = 0;
    bool first = true;
    for (;;) {
        const std::size_t limit = first ? 75 : 74;  // a continuation starts with its blank
        if (!first) out += ' ';
        if (line.size() - pos <= limit) {
            out.append(line.substr(pos));
            out += "\r\n";
            return;
        }
        std::size_t cut = pos + limit;
        while (cut > pos && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        // The cut now lies at the start of a character: an "ä" whose second byte would open the
        // next line moves there whole.
        out.append(line.substr(pos, cut - pos));
        out += "\r\n";
        pos = cut;
        first = false;
    }
}

// Builds a name-based UUID: the same book and number give the same UID at each export, so a
// program that imports the card again can recognise it.
std::string VCardUid(std::string_view book, std::int64_t idNo) {
    const std::string name = "quorvane:" + std::string(book) + "/" + std::to_string(idNo);
    // Built with an explicit length, because the namespace contains a zero byte.
    std::string input(reinterpret_cast<const char*>(kUrlNamespace), sizeof kUrlNamespace);
    input += name;
    // Fetched once: looking the digest up by name takes a lock on every call.
    static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-1 gives 20 bytes, of which the UUID uses the first 16. A failed fetch leaves the static
    // pointer null, and later calls throw as well.
    if (!sha1 || EVP_Digest(input.data(), input.size(), digest, &length, sha1, nullptr) != 1 ||
        length < 16)
        throw std::runtime_error("SHA-1 is not available");
    // Only the upper four bits are replaced: 0xA7 becomes 0x57. In the variant byte it is the
    // upper two, so 0xFF becomes 0xBF.
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);  // version 5
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string uuid = "urn:uuid:";
    for (int i = 0; i < 16; ++i) {
        // Hyphens after 4, 6, 8 and 10 bytes give the usual groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) uuid += '-';
        uuid += kHex[digest[i] >> 4];
        uuid += kHex[digest[i] & 0x0F];
    }
    return uuid;
}

// Empty fields give no line of their own, except N and FN, which are written in any case because
// vCard 3.0 requires both and 4.0 requires FN.
std::string VCardCard(const AddressRow& row, VCardVersion version, std::string_view photo,
                      std::string_view book) {
    const bool v4 = version == VCardVersion::V4;
    const int gender = GenderOf(row);
    const bool firm = gender == kGenderFirm;
    const std::string zuname = TextOf(row, kColZuname), vorname = TextOf(row, kColVorname),
                      titel = TextOf(row, kColTitel), firma = TextOf(row, kColFirma),
                      abteilung = TextOf(row, kColAbteilung);
    std::string out;
    out.reserve(512);
    // Each property goes through here, so folding and the line end are in one place.
    const auto prop = [&out](const std::string& line) { AppendFolded(out, line); };
    const auto textProp = [&](const char* name, Col column) {
        const std::string value = TextOf(row, column);
        if (!value.empty()) prop(std::string(name) + ":" + EscapeText(value));
    };

    prop("BEGIN:VCARD");
    prop(v4 ? "VERSION:4.0" : "VERSION:3.0");
    // A row without a number gets no UID: nothing would tell it from others of the same book.
    if (!row[kColIDNo].IsNull()) prop("UID:" + VCardUid(book, row[kColIDNo].ToInt()));
    if (v4 && firm) prop("KIND:org");
    // N has five components: surname, first name, further names, title before the name, suffix.
    // NextImpl takes the title back from the fourth.
    prop("N:" + EscapeText(zuname) + ";" + EscapeText(vorname) + ";;" + EscapeText(titel) + ";");
    std::string fn = DisplayName(titel, vorname, zuname);
    // A firm shows its own name even when a contact person is entered; a person without any name
    // shows the firm.
    if (firm && !firma.empty()) fn = firma;
    if (fn.empty()) fn = firma;
    prop("FN:" + EscapeText(fn));
    if (v4) {
        // A firm gets no gender. KIND above marks it in 4.0 and X-ABShowAs in 3.0, and the reader
        // understands both.
        if (!firm) prop(gender == kGenderFemale ? "GENDER:F" : "GENDER:M");
    } else if (firm) {
        prop("X-ABShowAs:COMPANY");
    } else {
        prop(gender == kGenderFemale ? "X-GENDER:Female" : "X-GENDER:Male");
    }
    // A department without a firm gives "ORG:;" and the department, so that it stays the second
    // component.
    if (!firma.empty() || !abteilung.empty())
        prop("ORG:" + EscapeText(firma) + (abteilung.empty() ? "" : ";" + EscapeText(abteilung)));
    textProp("TITLE", kColPosition);

    const std::string strasse = TextOf(row, kColStrasse), plz = TextOf(row, kColPLZ),
                      ort = TextOf(row, kColOrt), land = TextOf(row, kColLand);
    if (!strasse.empty() || !plz.empty() || !ort.empty() || !land.empty()) {
        // Postal code without the country prefix of the international form; the country from
        // that prefix when none is given.
        const PostcodePrefix prefix = FindPostcodePrefix(plz);
        // With a prefix length of 0 the code stays whole.
        const std::string code = plz.substr(prefix.length);
        const std::string country = land.empty() ? prefix.country : land;
        // The book keeps one address: a firm's, or a person's at a firm, is a work address.
        const bool work = firm || !firma.empty();
        // The seven components are post box, addition, street, town, region, postal code and
        // country; the empty ones have to be written so that the others keep their places.
        prop(std::string(work ? "ADR;TYPE=work:" : "ADR;TYPE=home:") + ";;" + EscapeText(strasse) +
             ";" + EscapeText(ort) + ";;" + EscapeText(code) + ";" + EscapeText(country));
        // Other programs read the line above; the program itself takes back what it stored.
        if (prefix.length > 0) prop("X-QUORVANE-ADR:" + EscapeText(plz) + ";" + EscapeText(land));
    }
    const std::string privat = TextOf(row, kColTelefonPrivat),
                      dienst = TextOf(row, kColTelefonDienst), fax = TextOf(row, kColFax);
    // A firm's numbers are work numbers; the one in TelefonPrivat says its column, so that the
    // program puts it back there.
    if (!dienst.empty()) prop("TEL;TYPE=work,voice:" + EscapeText(dienst));
    if (!privat.empty()) {
        prop(firm ? "TEL;TYPE=work,voice;X-QUORVANE=" + std::string(ColumnName(kColTelefonPrivat)) +
                        ":" + EscapeText(privat)
                  : "TEL;TYPE=home,voice:" + EscapeText(privat));
    }
    if (!fax.empty()) prop((firm ? "TEL;TYPE=work,fax:" : "TEL;TYPE=fax:") + EscapeText(fax));
    const std::string email = TextOf(row, kColEMail);
    if (!email.empty()) prop((v4 ? "EMAIL:" : "EMAIL;TYPE=internet:") + EscapeText(email));
    const std::string url = TextOf(row, kColURL);
    // Escaped like text: readers that split values at commas would cut the address short.
    if (!url.empty()) prop("URL:" + EscapeText(OneLineUri(url)));
    textProp("NOTE", kColHinweis);
    const std::string kennung = TextOf(row, kColKennung);
    if (!kennung.empty()) prop("CATEGORIES:" + CategoriesValue(kennung));
    // An empty type means no picture of a known kind, and the card then goes without PHOTO.
    const std::string type = ImageType(photo);
    if (!type.empty()) {
        if (v4) {
            // Version 4.0 carries a picture as a data URI. Its comma and semicolon are part of the
            // URI and stay unescaped.
            prop("PHOTO:data:image/" + type + ";base64," + Base64Encode(photo));
        } else {
            prop("PHOTO;ENCODING=b;TYPE=" + Upper(type) + ":" + Base64Encode(photo));
        }
    }
    prop("END:VCARD");
    return out;
}

// The last text completes the sentence that LineReader::Refuse begins with "ist länger als".
VCardReader::VCardReader(std::FILE* file)
    : lines_(file,
             LineLimit{kMaxVCardLine, kErrCardTooLong, "der vCard-Datei",
                       Megabytes(kMaxVCardLine) + ", die Grenze für eine Zeile einer vCard."}) {}

bool VCardReader::ReadPhysical(std::string& line) {
    // A line put back comes first and is counted again, because PushBack took it off the count.
    if (hasPushedBack_) {
        line.swap(pushedBack_);
        hasPushedBack_ = false;
        ++lineNumber_;
        return true;
    }
    if (!lines_.Next(line)) return false;
    ++lineNumber_;
    if (firstLine_) {
        firstLine_ = false;
        // A byte order mark can stand only at the start of the file. Left in, it would become part
        // of the name, and the first BEGIN would not be recognised.
        if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    }
    return true;
}

// A content line with its folded continuations, and with the lines that a quoted-printable
// value continues on after a soft line break.
bool VCardReader::ReadLogical(std::string& line) {
    if (!ReadPhysical(line)) return false;
    // Kept for the error message: lineNumber_ moves on with each continuation.
    const std::int64_t first = lineNumber_;
    const bool qp = IsQuotedPrintable(line);
    std::string& next = next_;
    // Whether a line is complete shows only in the one after it. An empty line is no continuation
    // and goes back as well.
    while (ReadPhysical(next)) {
        // This test comes before the one for folding: after a soft break a leading blank belongs
        // to the value and must not be dropped.
        if (qp && !line.empty() && line.back() == '=') {
            line.pop_back();
            line += next;
        } else if (!next.empty() && (next[0] == ' ' || next[0] == '\t')) {
            line.append(next, 1, std::string::npos);
        } else {
            PushBack(next);
            break;
        }
        // LineReader limits each physical line; this limits what many short continuations add up
        // to.
        if (line.size() > kMaxVCardLine)
            throw ImportLineError{kErrCardTooLong,
                                  "Zeile " + std::to_string(first) +
                                      " der vCard-Datei ist mit ihren Fortsetzungszeilen länger "
                                      "als " +
                                      Megabytes(kMaxVCardLine) +
                                      ", die Grenze für eine Zeile einer vCard."};
    }
    return true;
}

// Takes the content by swap, so the caller's string holds something else afterwards. The slot has
// room for one line, which the next ReadPhysical hands out.
void VCardReader::PushBack(std::string& line) {
    pushedBack_.swap(line);
    hasPushedBack_ = true;
    --lineNumber_;
}

bool VCardReader::Next(ImportedContact& contact) {
    // After a format error the position inside the file means nothing, so each later call repeats
    // that error instead of reading on in the middle of a card.
    if (failed_) throw *failed_;
    try {
        return NextImpl(contact);
    } catch (const ImportLineError& e) {
        failed_ = e;
        throw;
    }
}

bool VCardReader::NextImpl(ImportedContact& contact) {
    std::string line;
    Property p;
    bool inCard = false;
    std::int64_t cardLine = 0;
    std::size_t cardBytes = 0;
    ContactDraft d;
    bool haveNote = false;
    // Clears the caller's object from the card before; the PHOTO branch relies on an empty photo
    // to recognise the first picture.
    contact = ImportedContact();
    // Captures by reference, so the label has the card number and the name as they are when the
    // error is thrown.
    const auto noEnd = [&] {
        return ImportLineError{kErrCardNoEnd, "Die " + CardLabel(cards_, d, cardLine) +
                                                  " ist nicht abgeschlossen: END:VCARD fehlt."};
    };
    const auto tooLong = [&] {
        return ImportLineError{kErrCardTooLong, "Die " + CardLabel(cards_, d, cardLine) +
                                                    " ist länger als " + Megabytes(kMaxVCardCard) +
                                                    ", die Grenze für eine vCard."};
    };
    for (;;) {
        if (!ReadLogical(line)) {
            if (inCard) throw noEnd();
            // A file that is empty or has only blank lines simply ends; one with other text but no
            // card is an error.
            if (cards_ == 0 && sawText_)
                throw ImportLineError{kErrNoCard,
                                      "Die Datei enthält keine vCard: BEGIN:VCARD fehlt."};
            return false;
        }
        if (line.empty()) continue;
        if (!ParseProperty(line, p)) {
            sawText_ = true;
            continue;
        }
        if (p.name == "BEGIN" && EqualsNoCase(p.value, "VCARD")) {
            // A second BEGIN means that the END of the current card is missing; the error names
            // that card and the line where it began.
            if (inCard) {
                PushBack(line);
                throw noEnd();
            }
            inCard = true;
            ++cards_;
            // ReadLogical has already put its lookahead back, so the count stands at the BEGIN
            // line itself.
            cardLine = lineNumber_;
            cardBytes = 0;
            continue;
        }
        // Text between cards is skipped and only noted for the message about a file without any
        // card.
        if (!inCard) {
            sawText_ = true;
            continue;
        }
        if (p.name == "END" && EqualsNoCase(p.value, "VCARD")) break;
        // Counts what was read and not what is kept, so a card of endless unknown properties meets
        // the limit too.
        cardBytes += line.size();
        if (cardBytes > kMaxVCardCard) throw tooLong();

        const bool base64 = p.encoding == "b" || p.encoding == "base64";
        if (base64) {
            // vCard 2.1 writers continue base64 data on unindented lines up to an empty one.
            std::string next;
            while (ReadPhysical(next)) {
                if (!IsBase64Line(next)) {
                    PushBack(next);
                    break;
                }
                p.value += next;
                cardBytes += next.size();
                // Tested after each line, so that the value cannot grow much past the limit before
                // the reader stops.
                if (p.value.size() > kMaxVCardLine)
                    throw ImportLineError{kErrCardTooLong,
                                          "Das Foto in der " + CardLabel(cards_, d, cardLine) +
                                              " ist länger als " + Megabytes(kMaxVCardLine) +
                                              ", die Grenze für eine Zeile einer vCard."};
                if (cardBytes > kMaxVCardCard) throw tooLong();
            }
        }

        if (p.name == "PHOTO") {
            // The first usable picture wins. One that was passed over leaves the photo empty, so a
            // later PHOTO can still fill it.
            if (!contact.photo.empty()) continue;
            std::string data;
            std::string_view encoded;
            if (base64) {
                encoded = p.value;
            } else if (Lower(p.value.substr(0, 5)) == "data:") {
                const std::size_t comma = p.value.find(',');
                const std::string head = Lower(p.value.substr(0, comma));
                // In "data:image/png;base64,..." the data begins after the first comma; a URI with
                // another encoding is passed over.
                if (comma == std::string::npos || head.find(";base64") == std::string::npos)
                    continue;
                encoded = std::string_view(p.value).substr(comma + 1);
            } else {
                continue;  // a link to a picture elsewhere is not fetched
            }
            // Damaged data stops the import, while sound data of an unknown picture type below
            // just leaves the card without a photo.
            if (!Base64Decode(encoded, data) || data.empty())
                throw ImportLineError{kErrCardPhoto,
                                      "Das Foto in der " + CardLabel(cards_, d, lineNumber_) +
                                          " ist beschädigt: die Base64-Daten sind fehlerhaft."};
            const std::string type = ImageType(data);
            if (type.empty()) continue;  // not a picture the program can show
            contact.photo = std::move(data);
            contact.photoType = type;
            continue;
        }

        const bool qp = p.encoding == "quoted-printable";
        // Quoted-printable is undone before the character set, since it yields raw bytes. The
        // reference spares a copy of values that are not encoded this way.
        const std::string decoded = qp ? DecodeQuotedPrintable(p.value) : std::string();
        const std::string& raw = qp ? decoded : p.value;
        std::string value;
        try {
            value = p.charset.empty() ? Utf8OrCp1252(raw) : ToUtf8(raw, p.charset);
        } catch (const ImportLineError& e) {
            // The conversion knows nothing of the card, so its text is put behind the card's label
            // and gets the number for character set errors.
            throw ImportLineError{
                kErrCardCharset, "Die " + CardLabel(cards_, d, lineNumber_) + ": " + e.description};
        }

        if (p.name == "N") {
            const auto parts = Components(value);
            d.family = Component(parts, 0);
            d.given = Component(parts, 1);
            // The component at index 2, further names, is not taken over.
            d.prefix = Component(parts, 3);
        } else if (p.name == "FN") {
            d.fullName = Unescape(value);
        } else if (p.name == "KIND" || p.name == "X-KIND") {
            if (Lower(value) == "org") d.firm = true;
        } else if (p.name == "X-ABSHOWAS") {
            if (Upper(value) == "COMPANY") d.firm = true;
        } else if (p.name == "GENDER" || p.name == "X-GENDER") {
            // GENDER in 4.0 may carry a free text after a semicolon: of "F;text" only the F
            // counts. An unknown value leaves the draft's gender as it was.
            const std::string g = Lower(Component(Components(value), 0));
            if (g == "m" || g == "male" || g == "männlich") d.gender = kGenderMale;
            if (g == "f" || g == "female" || g == "weiblich") d.gender = kGenderFemale;
        } else if (p.name == "ORG") {
            const auto parts = Components(value);
            d.org = Component(parts, 0);
            d.department = Component(parts, 1);
        } else if (p.name == "TITLE") {
            d.jobTitle = Unescape(value);
        } else if (p.name == "ADR") {
            // An address marked both work and home counts as work; one marked neither goes to the
            // third slot.
            ContactDraft::PostalAddress& slot = HasType(p, "work")   ? d.work
                                                : HasType(p, "home") ? d.home
                                                                     : d.other;
            const auto parts = Components(value);
            ContactDraft::PostalAddress a;
            a.street = Component(parts, 2);
            // Some cards have the street in the address addition; it is used only when the street
            // itself is empty.
            if (a.street.empty()) a.street = Component(parts, 1);
            a.town = Component(parts, 3);
            a.code = Component(parts, 5);
            a.country = Component(parts, 6);
            a.pref = p.pref;
            ContactDraft::OfferAddress(slot, a);
        } else if (p.name == "X-QUORVANE-ADR") {
            const auto parts = Components(value);
            // Marks that postal code and country are known as stored, prefix included, because the
            // ADR line written beside this one has the prefix removed.
            d.exactPostal = true;
            d.exactCode = Component(parts, 0);
            d.exactCountry = Component(parts, 1);
        } else if (p.name == "TEL") {
            ContactDraft::Phone phone;
            phone.number = Unescape(value);
            // Version 4.0 allows a number to be written as a tel: URI; the scheme is not part of
            // the number.
            if (Lower(phone.number.substr(0, 4)) == "tel:") phone.number.erase(0, 4);
            // The order decides for numbers with several types: "work,fax" is a fax and
            // "work,cell" a mobile.
            phone.kind = HasType(p, "fax")    ? PhoneKind::Fax
                         : HasType(p, "cell") ? PhoneKind::Mobile
                         : HasType(p, "work") ? PhoneKind::Work
                         : HasType(p, "home") ? PhoneKind::Home
                                              : PhoneKind::Other;
            phone.pref = p.pref;
            phone.column = p.column;
            d.phones.push_back(std::move(phone));
        } else if (p.name == "EMAIL") {
            std::string email = Unescape(value);
            if (Lower(email.substr(0, 7)) == "mailto:") email.erase(0, 7);
            d.AddEmail(email, p.pref);
        } else if (p.name == "URL") {
            d.AddUrl(Unescape(value), p.pref);
        } else if (p.name == "NOTE") {
            // The first NOTE counts, even an empty one; later ones are ignored.
            if (haveNote) continue;
            haveNote = true;
            d.note = Unescape(value);
        } else if (p.name == "CATEGORIES") {
            for (const std::string& category : CategoryList(value)) {
                // Several CATEGORIES lines add up to one list: "a,b" and then "c" give "a,b,c".
                if (!d.categories.empty()) d.categories += ',';
                d.categories += category;
            }
            // The list of a card with many categories ends at the size of Kennung.
            ShortenTo(d.categories, ColumnSize(kColKennung) + 1);
        }
    }
    // Fitting waits for the end of the card, because its properties may come in any order.
    contact.fitted = FitContact(d);
    contact.number = cards_;
    contact.line = cardLine;
    return true;
}

}  // namespace qv
