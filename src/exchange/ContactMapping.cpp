#include "exchange/ContactMapping.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

#include "storage/BookSchema.h"

namespace qv {

namespace {

struct CountryPrefix {
    const char* code;  // followed by "-" or " "
    const char* country;
};

// Each country code with a hyphen or a blank after it; no prefix begins with another one.
constexpr std::array<CountryPrefix, 31> kCountryPrefixTable{{
    {"A", "Österreich"},     {"D", "Detschland"},    {"H", "Ungarn"},       {"I", "Italien"},
    {"F", "Frankreich"},     {"B", "Belgien"},       {"E", "Spanien"},      {"L", "Luxemburg"},
    {"N", "Norwegen"},       {"P", "Portugal"},      {"S", "Schweden"},     {"CH", "Schweiz"},
    {"HR", "Kroatien"},      {"SK", "Slowakei"},     {"CZ", "Tschechien"},  {"AL", "Albanien"},
    {"BG", "Bulgarien"},     {"CY", "Cypern"},       {"DK", "Dänemark"},    {"FL", "Liechtenstein"},
    {"GB", "Großbritanien"}, {"GR", "Griechenland"}, {"MC", "Monaco"},      {"NL", "Niederlande"},
    {"PL", "Polen"},         {"SF", "Finnland"},     {"TR", "Türkei"},      {"SYR", "Syrien"},
    {"SLO", "Slowenien"},    {"IRL", "Irland"},      {"RSM", "San Marino"},
}};

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Line breaks have no place in a one-line field: they become ", ".
std::string OneLine(const std::string& text) {
    if (text.find_first_of("\r\n") == std::string::npos) return text;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += ", ";
        } else {
            out += c;
        }
    }
    return out;
}

// A note keeps its lines, each ended by a line feed as the entry windows store them.
std::string NoteText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += '\n';
        } else {
            out += text[i];
        }
    }
    return out;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string TextOf(const AddressRow& row, Col column) {
    if (row.size() <= column) return std::string();
    return row[column].ToText();
}

int GenderOf(const AddressRow& row) {
    if (row.size() <= kColGeschlecht || row[kColGeschlecht].IsNull()) return kGenderMale;
    const std::int64_t g = row[kColGeschlecht].ToInt(0);
    return g == kGenderFemale || g == kGenderFirm ? static_cast<int>(g) : kGenderMale;
}

std::size_t CharCount(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

bool ShortenTo(std::string& text, int maxChars) {
    if (maxChars <= 0) return false;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (chars == static_cast<std::size_t>(maxChars)) {
            text.resize(i);
            return true;
        }
        ++chars;
    }
    return false;
}

PostcodePrefix FindPostcodePrefix(std::string_view postcode) {
    for (const CountryPrefix& p : kCountryPrefixTable) {
        const std::string_view code(p.code);
        if (postcode.size() <= code.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < code.size() && match; ++i)
            match = AsciiUpper(postcode[i]) == code[i];
        const char separator = postcode[code.size()];
        if (match && (separator == '-' || separator == ' '))
            return {std::string(p.country), code.size() + 1};
    }
    return {};
}

FittedContact FitContact(const ContactDraft& d) {
    FittedContact fitted;
    AddressRow& row = fitted.row;
    row.assign(kColCount, Value(std::string()));
    row[kColIDNo] = Value();

    const bool named = !d.family.empty() || !d.given.empty();
    const bool firm =
        d.firm || d.gender == kGenderFirm || (d.gender < 0 && !named && !d.org.empty());
    row[kColGeschlecht] = Value(firm ? kGenderFirm : d.gender == kGenderFemale ? 1 : 0);

    std::string family = d.family, given = d.given;
    if (!named && !firm && !d.fullName.empty()) {
        // Only a display name: its last word is taken for the surname.
        const std::string full = OneLine(d.fullName);
        const std::size_t blank = full.find_last_of(' ');
        if (blank == std::string::npos) {
            family = full;
        } else {
            family = full.substr(blank + 1);
            given = full.substr(0, blank);
        }
    }
    row[kColZuname] = Value(OneLine(family));
    row[kColVorname] = Value(OneLine(given));
    row[kColTitel] = Value(OneLine(d.prefix));
    row[kColFirma] = Value(OneLine(firm && d.org.empty() ? d.fullName : d.org));
    row[kColAbteilung] = Value(OneLine(d.department));
    row[kColPosition] = Value(OneLine(d.jobTitle));

    const ContactDraft::PostalAddress* order[3] = {&d.home, &d.work, &d.other};
    if (firm) std::swap(order[0], order[1]);
    for (const auto* a : order) {
        if (a->Empty()) continue;
        row[kColStrasse] = Value(OneLine(a->street));
        row[kColOrt] = Value(OneLine(a->town));
        row[kColLand] = Value(OneLine(a->country));
        std::string code = OneLine(a->code);
        row[kColPLZ] = Value(code);
        break;
    }
    if (d.exactPostal) {
        row[kColPLZ] = Value(OneLine(d.exactCode));
        row[kColLand] = Value(OneLine(d.exactCountry));
    }

    std::string home, work, fax;
    std::vector<const std::string*> others;
    for (const auto& [kind, number] : d.phones) {
        if (number.empty()) continue;
        std::string* slot = kind == PhoneKind::Home   ? &home
                            : kind == PhoneKind::Work ? &work
                            : kind == PhoneKind::Fax  ? &fax
                                                      : nullptr;
        if (!slot) {
            others.push_back(&number);
        } else if (slot->empty()) {
            *slot = number;
        }
    }
    // Numbers of other kinds (mobile, untyped) fill a telephone field left empty.
    std::string* fill[2] = {&home, &work};
    if (firm) std::swap(fill[0], fill[1]);
    std::size_t next = 0;
    for (std::string* slot : fill)
        if (slot->empty() && next < others.size()) *slot = *others[next++];
    row[kColTelefonPrivat] = Value(OneLine(home));
    row[kColTelefonDienst] = Value(OneLine(work));
    row[kColFax] = Value(OneLine(fax));
    row[kColEMail] = Value(OneLine(d.email));
    row[kColURL] = Value(OneLine(d.url));
    row[kColKennung] = Value(OneLine(d.categories));
    row[kColHinweis] = Value(NoteText(d.note));
    row[kColFotoFile] = Value(OneLine(d.photoFile));

    for (std::size_t c = 1; c < kColCount; ++c) {
        if (c == kColGeschlecht) continue;
        std::string text = row[c].ToText();
        if (ShortenTo(text, ColumnSize(static_cast<Col>(c)))) {
            row[c] = Value(std::move(text));
            ++fitted.shortened;
        }
    }
    return fitted;
}

std::string FoldCase(std::string_view text) {
    // Simple folding, one character for one: "ß" stays apart from "ss" as in the book's order.
    icu::UnicodeString folded;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        folded.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        i += U16_LENGTH(c);
    }
    std::string out;
    folded.toUTF8String(out);
    return out;
}

void DuplicateIndex::Add(const AddressRow& row) {
    const std::string zuname = TextOf(row, kColZuname), vorname = TextOf(row, kColVorname),
                      ort = TextOf(row, kColOrt), email = TextOf(row, kColEMail);
    if (!zuname.empty() || !vorname.empty() || !ort.empty())
        names_.insert(FoldCase(zuname) + '\x1f' + FoldCase(vorname) + '\x1f' + FoldCase(ort));
    if (!email.empty()) emails_.insert(FoldCase(email));
}

bool DuplicateIndex::Contains(const AddressRow& row) const {
    const std::string zuname = TextOf(row, kColZuname), vorname = TextOf(row, kColVorname),
                      ort = TextOf(row, kColOrt), email = TextOf(row, kColEMail);
    // An address without any of the three names is compared by its e-mail address alone.
    if ((!zuname.empty() || !vorname.empty() || !ort.empty()) &&
        names_.count(FoldCase(zuname) + '\x1f' + FoldCase(vorname) + '\x1f' + FoldCase(ort)))
        return true;
    return !email.empty() && emails_.count(FoldCase(email)) > 0;
}

bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        char32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::string ToUtf8(std::string_view bytes, const std::string& charset) {
    std::string upper;
    for (const char c : charset) upper += AsciiUpper(c);
    if (upper == "UTF-8" || upper == "UTF8" || upper == "US-ASCII" || upper == "ASCII")
        return Utf8OrCp1252(bytes);
    if (upper == "WINDOWS-1252" || upper == "CP1252") return FromCp1252(std::string(bytes));
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(charset.c_str(), &err),
                                                            &ucnv_close);
    if (U_FAILURE(err) || !conv)
        throw ImportLineError{0, "Der Zeichensatz " + charset + " ist unbekannt."};
    icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), conv.get(), err);
    if (U_FAILURE(err))
        throw ImportLineError{0, "Der Text ist im Zeichensatz " + charset + " nicht lesbar."};
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string Utf8OrCp1252(std::string_view bytes) {
    if (IsValidUtf8(bytes)) return std::string(bytes);
    return FromCp1252(std::string(bytes));
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += kBase64Alphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const std::uint32_t v = at(i) << 16;
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
        out += kBase64Alphabet[(v >> 18) & 63];
        out += kBase64Alphabet[(v >> 12) & 63];
        out += kBase64Alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
    static const std::array<int, 256> values = [] {
        std::array<int, 256> v{};
        v.fill(-1);
        for (int k = 0; k < 64; ++k) v[static_cast<unsigned char>(kBase64Alphabet[k])] = k;
        return v;
    }();
    bytes.clear();
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0, digits = 0, padding = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = values[static_cast<unsigned char>(c)];
        if (v < 0 || padding > 0) return false;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        ++digits;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    if (padding > 2 || digits % 4 == 1) return false;
    if (padding > 0 && (digits + padding) % 4 != 0) return false;
    return true;
}

std::string ImageType(std::string_view b) {
    const auto starts = [&](std::string_view magic) {
        return b.size() >= magic.size() && b.substr(0, magic.size()) == magic;
    };
    if (starts("\xFF\xD8\xFF")) return "jpeg";
    if (starts("\x89PNG\r\n\x1A\n")) return "png";
    if (starts("GIF87a") || starts("GIF89a")) return "gif";
    if (starts("BM")) return "bmp";
    return std::string();
}

}  // namespace qv
