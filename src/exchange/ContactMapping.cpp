/*
 * Turns a contact draft into a row of the book that fits its columns, and supplies the text,
 * duplicate and encoding helpers around that. A draft is filled through Offer and OfferAddress,
 * which keep the preferred value of each slot; FitContact then decides between person and firm,
 * picks one postal address, lets PlacePhones distribute the numbers and shortens what is too long.
 * What was cut or dropped travels along in the FittedContact, from which FitNotes makes the
 * messages for the user. DuplicateIndex works on finished rows and stores only hashes of them.
 * Texts are UTF-8 throughout, and lengths count characters, not bytes.
 */
#include "exchange/ContactMapping.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "storage/BookSchema.h"
#include "storage/GeneralCollation.h"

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
            // A CR LF pair is one break: "a\r\nb" becomes "a, b", not "a, , b".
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
        // CR LF and a lone CR both become one line feed; a line feed already there passes
        // unchanged.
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

// A row that ends before the column reads as empty, so rows loaded with fewer columns can be
// passed in.
std::string TextOf(const AddressRow& row, Col column) {
    if (row.size() <= column) return std::string();
    return row[column].ToText();
}

// A short row, a null and any number other than female or firm all count as male, so callers get
// one of three values.
int GenderOf(const AddressRow& row) {
    if (row.size() <= kColGeschlecht || row[kColGeschlecht].IsNull()) return kGenderMale;
    const std::int64_t g = row[kColGeschlecht].ToInt(0);
    return g == kGenderFemale || g == kGenderFirm ? static_cast<int>(g) : kGenderMale;
}

// Counts the bytes that start a character and skips UTF-8 continuation bytes (10xxxxxx): "Kä" has
// three bytes and gives 2.
std::size_t CharCount(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Cuts at the first byte of the character after the last allowed one, so no character is split:
// "Käse" with maxChars 2 is cut at byte 3 to "Kä". The result is true only if something was
// removed; a text of exactly maxChars stays. A limit of 0 or less means no limit.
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

// Returns the country and the length of the prefix with its separator: "D-50667" or "d 50667"
// gives length 2, leaving "50667". "D50667" has no separator and matches nothing. The result is
// default-made when no code fits.
PostcodePrefix FindPostcodePrefix(std::string_view postcode) {
    for (const CountryPrefix& p : kCountryPrefixTable) {
        const std::string_view code(p.code);
        // The text must be longer than the code, since the separator is read right behind it.
        if (postcode.size() <= code.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < code.size() && match; ++i)
            match = AsciiUpper(postcode[i]) == code[i];
        const char separator = postcode[code.size()];
        // The separator test also keeps short codes apart from longer ones: for "DK-2100" the
        // entry "D" finds a "K" here and fails.
        if (match && (separator == '-' || separator == ' '))
            return {std::string(p.country), code.size() + 1};
    }
    return {};
}

// An empty value never displaces a filled one. The preference is stored with the value, because
// the next offer is measured against it.
void ContactDraft::Offer(std::string& slot, int& slotPref, const std::string& value, int pref) {
    if (value.empty()) return;
    if (slot.empty() || MorePreferred(pref, slotPref)) {
        slot = value;
        slotPref = pref;
    }
}

// The same rule for a whole address: it is replaced as a unit, so street and town of two addresses
// never mix.
void ContactDraft::OfferAddress(PostalAddress& slot, const PostalAddress& address) {
    if (address.Empty()) return;
    if (slot.Empty() || MorePreferred(address.pref, slot.pref)) slot = address;
}

namespace {

// Where each kind of telephone number goes, for a person and for a firm: the columns in the
// order they are tried. Numbers are placed preferred first, then by kKindRank (a home, work
// or fax number first, then an untyped one, the main number of a file, then a mobile one),
// then in file order; a number whose columns are all taken is left out and named in the
// import's summary.
struct PhoneColumns {
    std::array<Col, 2> columns;
    int count;
};
// Both tables and kKindRank are indexed by the number of the PhoneKind, so their rows must stay in
// the order of that enum. count tells how many of the two columns are valid; the unused second one
// must not be read.
constexpr std::array<PhoneColumns, 5> kPersonPhones = {{
    {{kColTelefonPrivat}, 1},                     // Home
    {{kColTelefonDienst}, 1},                     // Work
    {{kColTelefonPrivat}, 1},                     // Mobile
    {{kColFax}, 1},                               // Fax
    {{kColTelefonPrivat, kColTelefonDienst}, 2},  // Other
}};
constexpr std::array<PhoneColumns, 5> kFirmPhones = {{
    {{kColTelefonPrivat}, 1},                     // Home
    {{kColTelefonDienst, kColTelefonPrivat}, 2},  // Work: the main number, then a second one
    {{kColTelefonPrivat}, 1},                     // Mobile
    {{kColFax}, 1},                               // Fax
    {{kColTelefonDienst, kColTelefonPrivat}, 2},  // Other
}};
constexpr std::array<int, 5> kKindRank = {0, 0, 2, 0, 1};

// The order the postal addresses are tried in, when none is preferred: a person's home, a
// firm's work address first.
using Place = ContactDraft::PostalAddress ContactDraft::*;
constexpr std::array<Place, 3> kPersonPlaces = {&ContactDraft::home, &ContactDraft::work,
                                                &ContactDraft::other};
constexpr std::array<Place, 3> kFirmPlaces = {&ContactDraft::work, &ContactDraft::home,
                                              &ContactDraft::other};

// Numbers without a preference sort behind those with one, as long as real preferences stay below
// 1000.
int PrefOrder(int pref) { return pref == kNotPreferred ? 1000 : pref; }

// Places the numbers in two passes over one sorted order: first those that name their column, then
// the rest by the table of their kind. A person with an untyped, a mobile and a home number, none
// preferred, gets home in TelefonPrivat and the untyped one in TelefonDienst; the mobile number is
// dropped. The row must already hold all columns.
void PlacePhones(const ContactDraft& d, bool firm, FittedContact& fitted) {
    AddressRow& row = fitted.row;
    std::vector<std::size_t> order(d.phones.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorting indices leaves the draft untouched, and the stable sort keeps the file order among
    // numbers of equal preference and rank.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto& x = d.phones[a];
        const auto& y = d.phones[b];
        const int px = PrefOrder(x.pref), py = PrefOrder(y.pref);
        if (px != py) return px < py;
        return kKindRank[static_cast<std::size_t>(x.kind)] <
               kKindRank[static_cast<std::size_t>(y.kind)];
    });
    // Reads the row as it is filled, so each number placed blocks its column for the later ones.
    const auto free = [&](Col c) { return row[c].ToText().empty(); };
    // The program's own cards say the column: those go there before any other.
    std::vector<bool> placed(d.phones.size(), false);
    for (std::size_t i : order) {
        const auto& p = d.phones[i];
        // An empty number is marked as placed so that the second pass neither uses up a column for
        // it nor reports it as dropped.
        if (p.number.empty()) {
            placed[i] = true;
        } else if (p.column != kColIDNo && free(p.column)) {
            row[p.column] = Value(OneLine(p.number));
            placed[i] = true;
        }
    }
    const auto& table = firm ? kFirmPhones : kPersonPhones;
    for (std::size_t i : order) {
        if (placed[i]) continue;
        const auto& p = d.phones[i];
        const PhoneColumns& rule = table[static_cast<std::size_t>(p.kind)];
        bool done = false;
        for (int k = 0; k < rule.count && !done; ++k) {
            if (!free(rule.columns[static_cast<std::size_t>(k)])) continue;
            row[rule.columns[static_cast<std::size_t>(k)]] = Value(OneLine(p.number));
            done = true;
        }
        if (!done) fitted.dropped.push_back(p);
    }
}

}  // namespace

// Fills every field at full length first and shortens in one loop at the end, so that each cut is
// recorded in one place.
FittedContact FitContact(const ContactDraft& d) {
    FittedContact fitted;
    AddressRow& row = fitted.row;
    // Every column starts as an empty text, which PlacePhones needs to recognise free columns;
    // only the number of the address is null.
    row.assign(kColCount, Value(std::string()));
    row[kColIDNo] = Value();

    const bool named = !d.family.empty() || !d.given.empty();
    // A negative gender means that none was given: only then does a draft with an organisation and
    // no personal name become a firm.
    const bool firm =
        d.firm || d.gender == kGenderFirm || (d.gender < 0 && !named && !d.org.empty());
    row[kColGeschlecht] = Value(firm ? kGenderFirm : d.gender == kGenderFemale ? 1 : 0);

    std::string family = d.family, given = d.given;
    if (!named && !firm && !d.fullName.empty()) {
        // Only a display name: its last word is taken for the surname.
        const std::string full = OneLine(d.fullName);
        // "Anna Maria Huber" gives the surname "Huber" and the first names "Anna Maria"; a single
        // word is the surname.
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
    // A firm that has only a display name takes that as its company name.
    row[kColFirma] = Value(OneLine(firm && d.org.empty() ? d.fullName : d.org));
    row[kColAbteilung] = Value(OneLine(d.department));
    row[kColPosition] = Value(OneLine(d.jobTitle));

    // The most preferred address, else the first present in the order of the places.
    const ContactDraft::PostalAddress* chosen = nullptr;
    for (const Place place : firm ? kFirmPlaces : kPersonPlaces) {
        const ContactDraft::PostalAddress& a = d.*place;
        if (a.Empty()) continue;
        if (!chosen || MorePreferred(a.pref, chosen->pref)) chosen = &a;
    }
    if (chosen) {
        row[kColStrasse] = Value(OneLine(chosen->street));
        row[kColOrt] = Value(OneLine(chosen->town));
        row[kColLand] = Value(OneLine(chosen->country));
        row[kColPLZ] = Value(OneLine(chosen->code));
    }
    // Exact values win over the chosen address even when they are empty, and apply also when no
    // address was chosen.
    if (d.exactPostal) {
        row[kColPLZ] = Value(OneLine(d.exactCode));
        row[kColLand] = Value(OneLine(d.exactCountry));
    }

    PlacePhones(d, firm, fitted);
    row[kColEMail] = Value(OneLine(d.email));
    row[kColURL] = Value(OneLine(d.url));
    row[kColKennung] = Value(OneLine(d.categories));
    row[kColHinweis] = Value(NoteText(d.note));
    row[kColFotoFile] = Value(OneLine(d.photoFile));

    // Runs after all fields are set, phone numbers included. The gender is skipped because it is a
    // number, which ToText would turn into text. Columns whose size is 0 or less are left whole by
    // ShortenTo.
    for (std::size_t c = 1; c < kColCount; ++c) {
        if (c == kColGeschlecht) continue;
        std::string text = row[c].ToText();
        if (ShortenTo(text, ColumnSize(static_cast<Col>(c)))) {
            row[c] = Value(std::move(text));
            fitted.cut.push_back(static_cast<Col>(c));
        }
    }
    return fitted;
}

// A firm goes by its company name and falls back to personal names; a person without any name
// falls back to the company. With both names the result is "Huber, Anna", with one of them no
// comma. It can be empty.
std::string AddressName(const AddressRow& row) {
    if (GenderOf(row) == kGenderFirm) {
        const std::string firma = TextOf(row, kColFirma);
        if (!firma.empty()) return firma;
    }
    const std::string zuname = TextOf(row, kColZuname), vorname = TextOf(row, kColVorname);
    if (zuname.empty() && vorname.empty()) return TextOf(row, kColFirma);
    if (zuname.empty() || vorname.empty()) return zuname + vorname;
    return zuname + ", " + vorname;
}

// Makes one message per cut column and per dropped number, each starting like "Adresse 7 (Huber,
// Anna): ". The name comes from the fitted row, so it is the shortened one.
std::vector<std::string> FitNotes(const FittedContact& fitted, std::int64_t number) {
    std::vector<std::string> notes;
    if (fitted.cut.empty() && fitted.dropped.empty()) return notes;
    const std::string name = AddressName(fitted.row);
    const std::string label =
        "Adresse " + std::to_string(number) + (name.empty() ? "" : " (" + name + ")") + ": ";
    for (const Col c : fitted.cut)
        notes.push_back(label + ColumnLabel(c) + " gekürzt auf " + std::to_string(ColumnSize(c)) +
                        " Zeichen");
    for (const auto& p : fitted.dropped) {
        // The number is brought to one line of at most 40 characters for the message only;
        // fitted.dropped keeps it whole.
        std::string number = OneLine(p.number);
        ShortenTo(number, 40);
        notes.push_back(label + (p.kind == PhoneKind::Mobile ? "Mobilnummer " : "Telefonnummer ") +
                        "\xE2\x80\x9E" + number + "\xE2\x80\x9C nicht übernommen, " +
                        (p.kind == PhoneKind::Mobile
                             ? std::string(ColumnLabel(kColTelefonPrivat)) + " ist schon belegt"
                             : std::string("die Telefonfelder sind schon belegt")));
    }
    return notes;
}

std::string FoldCase(std::string_view text) {
    // Simple folding, one character for one: "ß" stays apart from "ss" as in the book's order.
    icu::UnicodeString folded;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Steps by code point, so a character stored as a surrogate pair is folded as a whole.
    for (int32_t i = 0; i < source.length();) {
        const UChar32 c = source.char32At(i);
        folded.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
        i += U16_LENGTH(c);
    }
    std::string out;
    folded.toUTF8String(out);
    return out;
}

namespace {

// A telephone number by its digits alone: "0221 / 12-34" and "022 11234" are the same.
std::string Digits(std::string_view number) {
    std::string out;
    for (const char c : number)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// 0 for an empty text, else a hash that is never 0.
std::uint32_t TieHash(const std::string& text) {
    if (text.empty()) return 0;
    const auto h = static_cast<std::uint32_t>(std::hash<std::string>()(text));
    return h == 0 ? 1 : h;
}

}  // namespace

// Holds the entries unsorted while rows are added; sorted tells whether a binary search by key is
// allowed. Only hashes are kept, so a match is decided without the original texts.
struct DuplicateIndex::Impl {
    GeneralCollator collator;
    // A book address: the hash of its kind and names under the collation, and the values that
    // tell two addresses of the same names apart (0 where the address has none).
    struct Entry {
        std::uint64_t key;
        std::array<std::uint32_t, 5> ties;  // Firma, EMail, TelefonPrivat, TelefonDienst, Fax
    };
    std::vector<Entry> entries;
    bool sorted = true;

    // False for an address without any of the names.
    bool Make(const AddressRow& row, Entry& e) const {
        const bool firm = GenderOf(row) == kGenderFirm;
        const std::vector<Col> names = firm ? std::vector<Col>{kColFirma, kColOrt}
                                            : std::vector<Col>{kColZuname, kColVorname, kColOrt};
        // The leading letter keeps a firm and a person apart even when their texts are the same.
        std::string key(1, firm ? 'F' : 'P');
        bool any = false;
        for (const Col c : names) {
            const std::string text = TextOf(row, c);
            // The town is part of the key but is no name: a row with only a town is not indexed
            // and never found.
            any = any || (c != kColOrt && !text.empty());
            key += collator.SortKey(text);
            key += '\0';  // sort keys hold no zero byte: the parts stay apart
        }
        if (!any) return false;
        e.key = std::hash<std::string>()(key);
        const auto text = [&](Col c) {
            const std::string t = TextOf(row, c);
            return t.empty() ? t : collator.SortKey(t);
        };
        // For a firm the company is already part of the key, so its tie stays 0 and has no say.
        e.ties = {firm ? 0 : TieHash(text(kColFirma)), TieHash(text(kColEMail)),
                  TieHash(Digits(TextOf(row, kColTelefonPrivat))),
                  TieHash(Digits(TextOf(row, kColTelefonDienst))),
                  TieHash(Digits(TextOf(row, kColFax)))};
        return true;
    }
};

DuplicateIndex::DuplicateIndex() : impl_(std::make_unique<Impl>()) {}
DuplicateIndex::~DuplicateIndex() = default;
DuplicateIndex::DuplicateIndex(DuplicateIndex&&) noexcept = default;
DuplicateIndex& DuplicateIndex::operator=(DuplicateIndex&&) noexcept = default;

// Lists the columns that Make reads, the gender through GenderOf. A column added to the key or the
// ties belongs here too, because TextOf reads one that is absent from a short row as empty.
const std::vector<Col>& DuplicateIndex::Columns() {
    static const std::vector<Col> columns = {kColZuname,        kColVorname,       kColGeschlecht,
                                             kColFirma,         kColOrt,           kColEMail,
                                             kColTelefonPrivat, kColTelefonDienst, kColFax};
    return columns;
}

void DuplicateIndex::Add(const AddressRow& row) {
    Impl::Entry e{};
    if (!impl_->Make(row, e)) return;
    impl_->entries.push_back(e);
    // Sorting is put off until the next lookup, so a long run of additions costs one sort.
    impl_->sorted = false;
}

bool DuplicateIndex::Empty() const { return impl_->entries.empty(); }

// Finds the entries with the same key and then looks for one whose ties do not contradict. This
// const method may sort the shared entries, so lookups on one index must not run at the same time
// in several threads.
bool DuplicateIndex::Contains(const AddressRow& row) const {
    Impl::Entry e{};
    if (!impl_->Make(row, e)) return false;
    auto& entries = impl_->entries;
    const auto byKey = [](const Impl::Entry& a, const Impl::Entry& b) { return a.key < b.key; };
    if (!impl_->sorted) {
        std::sort(entries.begin(), entries.end(), byKey);
        impl_->sorted = true;
    }
    const auto [from, to] = std::equal_range(entries.begin(), entries.end(), e, byKey);
    for (auto it = from; it != to; ++it) {
        bool same = true;
        // A tie missing on either side counts as equal. "Huber, Anna, Köln" with an e-mail matches
        // the same name without one, but two different e-mails make two addresses.
        for (std::size_t k = 0; k < e.ties.size() && same; ++k)
            same = e.ties[k] == 0 || it->ties[k] == 0 || e.ties[k] == it->ties[k];
        if (same) return true;
    }
    return false;
}

// Decodes each sequence instead of checking only its bit pattern, so that wrongly long forms are
// refused as well. An empty text is valid.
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
            // A sequence cut off by the end of the text is invalid.
            if (i + k >= s.size()) return false;
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // kMin is indexed by the count of continuation bytes: C0 80 decodes to 0, below the 0x80
        // needed for two bytes, and is refused. Surrogates and values above 10FFFF are no
        // characters either.
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// A text declared as UTF-8 or ASCII still goes through the validity check and is read as CP1252 if
// it fails. Other names go to ICU, and one that ICU cannot open ends in an ImportLineError.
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

// Three bytes become four digits of six bits each. A rest of one byte gives two digits and "==", a
// rest of two gives three digits and "=": "Ma" becomes "TWE=".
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

// Skips blanks and line breaks, so folded text can be passed as it is. On false, bytes may hold
// the part decoded so far.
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
        // Once padding has begun, no further digit may follow.
        if (v < 0 || padding > 0) return false;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        ++digits;
        // At most one byte is ready per digit. For "TWE=" the count of waiting bits runs 6, 12 (a
        // byte out, 4 left), 10 (a byte out, 2 left). Older bits shifted out of acc do no harm,
        // since only the lowest ones are read.
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // One digit left over carries six bits, too few for a byte. Missing padding is accepted
    // ("TWE"), but padding that is present must complete a group of four: "TQ=" fails.
    if (padding > 2 || digits % 4 == 1) return false;
    if (padding > 0 && (digits + padding) % 4 != 0) return false;
    return true;
}

// Goes by the first bytes alone, so the rest of the image may still be damaged. An unknown or too
// short start gives an empty text.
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
