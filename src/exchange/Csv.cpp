/*
 * Reads addresses from CSV files of many origins and writes them in two layouts. Reading passes
 * over the file twice: DetectCsvFormat settles delimiter and character set and rewinds, then
 * CsvRecordReader splits records into UTF-8 fields. CsvMapping, built from the header record, puts
 * the fields by position into a ContactDraft, which FitContact turns into an address row.
 * CsvReader joins these steps, taking the header in its constructor and one contact per Next. The
 * mapping gathers over the records which unknown columns held values, so IgnoredWithValues is
 * complete after the last one. For writing, CsvHeader comes first, then AppendCsvRecord per
 * address with the same layout.
 */
#include "exchange/Csv.h"

#include <cerrno>
#include <unordered_map>

namespace qv {

namespace {

// What a column of the file feeds. The value is kept as an int in CsvMapping::Column, where a
// negative target means that the column is not mapped. The kGroup targets need the column's group
// number as well, because label and value of one entry stand in separate columns.
// kSurnameOrFullName is replaced in the mapping's constructor, so Apply has no case for it.
enum Target {
    kZuname,
    kVorname,
    kFullName,
    kSurnameOrFullName,  // "Name": the surname beside a "Vorname" column, else the full name
    kTitel,
    kSalutation,  // "Herr", "Frau" give the gender, anything else is a title
    kGender,
    kFirma,
    kAbteilung,
    kPosition,
    kStreet,
    kHouseNumber,  // appended to the street of the same place
    kTown,
    kCode,
    kCountry,
    kHomeStreet,
    kHomeTown,
    kHomeCode,
    kHomeCountry,
    kWorkStreet,
    kWorkTown,
    kWorkCode,
    kWorkCountry,
    kOtherStreet,
    kOtherTown,
    kOtherCode,
    kOtherCountry,
    kPhoneHome,
    kPhoneWork,
    kPhoneMobile,
    kPhoneFax,
    kPhoneOther,
    kPhoneMain,  // the number a file marks as the main one
    kEmail,
    kEmailPrimary,
    kUrl,
    kCategories,
    kLabels,  // "* myContacts ::: Kunden": the groups of the web address book
    kNote,
    kFotoFile,
    // numbered groups of the web address book's export: "Phone 1 - Label", "Phone 1 - Value", ...
    kGroupPhoneLabel,
    kGroupPhoneValue,
    kGroupEmailLabel,
    kGroupEmailValue,
    kGroupAddressLabel,
    kGroupAddressStreet,
    kGroupAddressTown,
    kGroupAddressCode,
    kGroupAddressCountry,
    kGroupOrgName,
    kGroupOrgTitle,
    kGroupOrgDepartment,
    kGroupWebsiteValue,
};

// Header names (compared case-folded) of the program's own columns and window labels, of the
// exports of the common mail programs and web address books in English and German, and of
// German spreadsheets.
const std::unordered_map<std::string, int>& HeaderTable() {
    // Built once, on the first call, and shared by all mappings afterwards.
    static const std::unordered_map<std::string, int> table = [] {
        const std::pair<const char*, int> entries[] = {
            // the program's own columns and labels
            {"zuname", kZuname},
            {"vorname", kVorname},
            {"geschlecht", kGender},
            {"titel", kTitel},
            {"firma", kFirma},
            {"abteilung", kAbteilung},
            {"position", kPosition},
            {"straße", kStreet},
            {"strasse", kStreet},
            {"straße / nr.", kStreet},
            {"plz", kCode},
            {"int.plz", kCode},
            {"ort", kTown},
            {"land", kCountry},
            {"telefonprivat", kPhoneHome},
            {"telefon (privat)", kPhoneHome},
            {"telefondienst", kPhoneWork},
            {"telefon (dienst)", kPhoneWork},
            {"fax", kPhoneFax},
            {"email", kEmail},
            {"e-mail", kEmail},
            {"url", kUrl},
            {"kennung", kCategories},
            {"hinweis", kNote},
            {"fotofile", kFotoFile},
            {"foto", kFotoFile},
            {"zuname/firma", kZuname},
            // desktop mail program, English
            {"first name", kVorname},
            {"last name", kZuname},
            {"display name", kFullName},
            {"primary email", kEmailPrimary},
            {"secondary email", kEmail},
            {"work phone", kPhoneWork},
            {"home phone", kPhoneHome},
            {"fax number", kPhoneFax},
            {"mobile number", kPhoneMobile},
            {"home address", kHomeStreet},
            {"home city", kHomeTown},
            {"home zipcode", kHomeCode},
            {"home country", kHomeCountry},
            {"work address", kWorkStreet},
            {"work city", kWorkTown},
            {"work zipcode", kWorkCode},
            {"work country", kWorkCountry},
            {"job title", kPosition},
            {"department", kAbteilung},
            {"organization", kFirma},
            {"web page 1", kUrl},
            {"web page 2", kUrl},
            {"notes", kNote},
            // desktop mail program, German
            {"nachname", kZuname},
            {"anzeigename", kFullName},
            {"primäre e-mail-adresse", kEmailPrimary},
            {"sekundäre e-mail-adresse", kEmail},
            {"tel. dienstlich", kPhoneWork},
            {"tel. privat", kPhoneHome},
            {"fax-nummer", kPhoneFax},
            {"mobil-tel.-nr.", kPhoneMobile},
            {"privat: adresse", kHomeStreet},
            {"privat: ort", kHomeTown},
            {"privat: plz", kHomeCode},
            {"privat: land", kHomeCountry},
            {"dienstlich: adresse", kWorkStreet},
            {"dienstlich: ort", kWorkTown},
            {"dienstlich: plz", kWorkCode},
            {"dienstlich: land", kWorkCountry},
            {"arbeitstitel", kPosition},
            {"organisation", kFirma},
            {"webseite 1", kUrl},
            {"webseite 2", kUrl},
            {"notizen", kNote},
            // web address book (both generations of its export)
            {"name", kSurnameOrFullName},
            {"given name", kVorname},
            {"family name", kZuname},
            {"name prefix", kTitel},
            {"organization name", kFirma},
            {"organization title", kPosition},
            {"organization department", kAbteilung},
            {"labels", kLabels},
            {"group membership", kLabels},
            // office suite's mail program, English
            {"title", kSalutation},
            {"company", kFirma},
            {"business street", kWorkStreet},
            {"business city", kWorkTown},
            {"business postal code", kWorkCode},
            {"business country/region", kWorkCountry},
            {"business country", kWorkCountry},
            {"home street", kHomeStreet},
            {"home postal code", kHomeCode},
            {"home country/region", kHomeCountry},
            {"other street", kOtherStreet},
            {"other city", kOtherTown},
            {"other postal code", kOtherCode},
            {"other country/region", kOtherCountry},
            {"business fax", kPhoneFax},
            {"home fax", kPhoneFax},
            {"other fax", kPhoneFax},
            {"business phone", kPhoneWork},
            {"business phone 2", kPhoneWork},
            {"company main phone", kPhoneWork},
            {"home phone 2", kPhoneHome},
            {"mobile phone", kPhoneMobile},
            {"primary phone", kPhoneMain},
            {"other phone", kPhoneOther},
            {"e-mail address", kEmail},
            {"e-mail 2 address", kEmail},
            {"e-mail 3 address", kEmail},
            {"web page", kUrl},
            {"categories", kCategories},
            {"gender", kGender},
            // office suite's mail program, German
            {"anrede", kSalutation},
            {"straße geschäftlich", kWorkStreet},
            {"ort geschäftlich", kWorkTown},
            {"postleitzahl geschäftlich", kWorkCode},
            {"land/region geschäftlich", kWorkCountry},
            {"land geschäftlich", kWorkCountry},
            {"straße privat", kHomeStreet},
            {"ort privat", kHomeTown},
            {"postleitzahl privat", kHomeCode},
            {"land/region privat", kHomeCountry},
            {"land privat", kHomeCountry},
            {"weitere straße", kOtherStreet},
            {"weiterer ort", kOtherTown},
            {"weitere postleitzahl", kOtherCode},
            {"weiteres/r land/region", kOtherCountry},
            {"fax geschäftlich", kPhoneFax},
            {"fax privat", kPhoneFax},
            {"weiteres fax", kPhoneFax},
            {"telefon geschäftlich", kPhoneWork},
            {"telefon geschäftlich 2", kPhoneWork},
            {"telefon firma", kPhoneWork},
            {"telefon privat", kPhoneHome},
            {"telefon privat 2", kPhoneHome},
            {"mobiltelefon", kPhoneMobile},
            {"haupttelefon", kPhoneMain},
            {"weiteres telefon", kPhoneOther},
            {"e-mail-adresse", kEmail},
            {"e-mail 2: adresse", kEmail},
            {"e-mail 3: adresse", kEmail},
            {"webseite", kUrl},
            {"kategorien", kCategories},
            // German spreadsheets
            {"hausnummer", kHouseNumber},
            {"hausnr.", kHouseNumber},
            {"hausnr", kHouseNumber},
            {"postleitzahl", kCode},
            {"stadt", kTown},
            {"telefon", kPhoneOther},
            {"mobil", kPhoneMobile},
            {"handy", kPhoneMobile},
            {"mobilnummer", kPhoneMobile},
            {"telefax", kPhoneFax},
            {"mail", kEmail},
            {"internet", kUrl},
            {"homepage", kUrl},
            {"website", kUrl},
            {"bemerkung", kNote},
            {"bemerkungen", kNote},
            {"notiz", kNote},
            {"kommentar", kNote},
            {"kategorie", kCategories},
        };
        std::unordered_map<std::string, int> t;
        // The keys are folded in the same way as the headers looked up later, otherwise a name
        // with "ß" or a capital would not be found. Full case folding turns "straße" into
        // "strasse", so those two entries meet in one key. emplace keeps the first entry of a key,
        // so two spellings that fold alike must name the same target.
        for (const auto& [name, target] : entries) t.emplace(FoldCase(name), target);
        return t;
    }();
    return table;
}

// "Phone 2 - Value" and its kin: the kind, the number and the part after the dash.
bool GroupTarget(const std::string& folded, CsvMapping::Column& column) {
    // The prefixes are in folded form, since they are compared with a folded header. The id
    // selects the set of parts the switch below accepts.
    static const std::pair<const char*, int> kinds[] = {
        {"phone", 0}, {"e-mail", 1}, {"address", 2}, {"organization", 3}, {"website", 4}};
    for (const auto& [kind, id] : kinds) {
        const std::string prefix = std::string(kind) + " ";
        if (folded.compare(0, prefix.size(), prefix) != 0) continue;
        std::size_t i = prefix.size();
        int number = 0;
        const std::size_t digits = i;
        // Stopping once the number reaches 1000 keeps it at four digits at most, 9999, so it
        // cannot overflow. With "phone 12345 - value" the loop ends before the "5", the test for "
        // - " fails there and the header is not taken as a group.
        while (i < folded.size() && folded[i] >= '0' && folded[i] <= '9' && number < 1000)
            number = number * 10 + (folded[i++] - '0');
        if (i == digits || folded.compare(i, 3, " - ") != 0) return false;
        const std::string part = folded.substr(i + 3);
        // Both words are accepted for the column that holds the kind of an entry, so "phone 1 -
        // type" and "phone 1 - label" give the same target.
        const bool label = part == "label" || part == "type";
        int target = -1;
        switch (id) {
            case 0:
                target = label ? kGroupPhoneLabel : part == "value" ? kGroupPhoneValue : -1;
                break;
            case 1:
                target = label ? kGroupEmailLabel : part == "value" ? kGroupEmailValue : -1;
                break;
            case 2:
                target = label                   ? kGroupAddressLabel
                         : part == "street"      ? kGroupAddressStreet
                         : part == "city"        ? kGroupAddressTown
                         : part == "postal code" ? kGroupAddressCode
                         : part == "country"     ? kGroupAddressCountry
                                                 : -1;
                break;
            case 3:
                target = part == "name"         ? kGroupOrgName
                         : part == "title"      ? kGroupOrgTitle
                         : part == "department" ? kGroupOrgDepartment
                                                : -1;
                break;
            default:
                target = part == "value" ? kGroupWebsiteValue : -1;
        }
        // A known group with an unknown part, such as "address 1 - region", is refused with the
        // column left as it was. The constructor then lists that header among the ignored ones.
        if (target < 0) return false;
        column.target = target;
        column.group = number;
        return true;
    }
    return false;
}

// Takes blanks and tabs from both ends and leaves line breaks, which a quoted field may contain.
// Text of nothing but blanks and tabs becomes empty.
std::string Trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    const std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The values the web address book puts into one field with " ::: ".
std::vector<std::string> Values(const std::string& s) {
    std::vector<std::string> values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t sep = s.find(" ::: ", start);
        // At the last piece sep is npos, and substr cuts the huge length down to the rest of the
        // text. Empty pieces are dropped, so callers can rely on each value having a first
        // character.
        std::string v = Trimmed(s.substr(start, sep - start));
        if (!v.empty()) values.push_back(std::move(v));
        if (sep == std::string::npos) return values;
        // The separator has five characters with its two blanks: in "a ::: b" it is found at 1 and
        // the next value starts at 6.
        start = sep + 5;
    }
}

// A label of the web address book: "* Work" is the preferred work value.
struct Label {
    std::string text;  // case-folded, without the star
    int pref = kNotPreferred;
};
// "* Work" gives the text "work" with preference 1, "Home" gives "home" without preference. The
// second trimming removes the blank after the star. An empty label gives empty text, which
// KindOfLabel takes as Other.
Label ReadLabel(const std::string& raw) {
    Label label;
    std::string t = Trimmed(raw);
    if (!t.empty() && t[0] == '*') {
        label.pref = 1;
        t = Trimmed(t.substr(1));
    }
    label.text = FoldCase(t);
    return label;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// Finds the kind by parts of words, so the order of the tests decides where several match: "work
// fax" is a fax and "work mobile" a mobile number, though both contain "work". The text must
// already be case-folded, as ReadLabel delivers it. Apply also uses the result for addresses,
// where just Work and Home make a difference.
PhoneKind KindOfLabel(const std::string& folded) {
    if (Contains(folded, "fax")) return PhoneKind::Fax;
    if (Contains(folded, "mobil") || Contains(folded, "cell") || Contains(folded, "handy"))
        return PhoneKind::Mobile;
    if (Contains(folded, "work") || Contains(folded, "arbeit") || Contains(folded, "gesch") ||
        Contains(folded, "dienst") || Contains(folded, "business"))
        return PhoneKind::Work;
    if (Contains(folded, "home") || Contains(folded, "privat")) return PhoneKind::Home;
    return PhoneKind::Other;
}

// Reads the number codes of the gender column as well as German and English words and salutations.
// Unknown or empty text gives -1, which callers must test for before storing it. The words are
// compared after folding, so "Männlich" from the program's own export is recognised.
int GenderOfText(const std::string& text) {
    const std::string g = FoldCase(Trimmed(text));
    if (g == "0" || g == "männlich" || g == "male" || g == "m" || g == "herr" || g == "mr" ||
        g == "mr.")
        return kGenderMale;
    if (g == "1" || g == "weiblich" || g == "female" || g == "f" || g == "w" || g == "frau" ||
        g == "mrs" || g == "mrs." || g == "ms" || g == "ms.")
        return kGenderFemale;
    if (g == "2" || g == "firma" || g == "company" || g == "organization") return kGenderFirm;
    return -1;
}

void SetIfEmpty(std::string& slot, const std::string& value) {
    if (slot.empty()) slot = value;
}

// The phone's column stays at its default, which stands for no named column, so that what is
// handed on is the kind, the preference and the order in d.phones. Callers therefore have to add
// numbers in the order of the file.
void AddPhone(ContactDraft& d, PhoneKind kind, const std::string& number, int pref) {
    ContactDraft::Phone phone;
    phone.kind = kind;
    phone.number = number;
    phone.pref = pref;
    d.phones.push_back(std::move(phone));
}

// Categories as a list separated by commas.
void AddCategory(ContactDraft& d, const std::string& category) {
    // Skipping empty text here keeps stray commas out of the list. Both category columns and group
    // labels add to the same list, in the order of the columns.
    if (category.empty()) return;
    if (!d.categories.empty()) d.categories += ',';
    d.categories += category;
}

// The limit for a single line, used by the detection pass and by the record reader alike. A record
// spread over several lines is measured against the same kMaxCsvRecord in CsvRecordReader::Next.
LineLimit CsvLines() {
    return {kMaxCsvRecord, kErrCsvTooLong, "der CSV-Datei",
            Megabytes(kMaxCsvRecord) + ", die Grenze für einen Datensatz."};
}

}  // namespace

// Takes the delimiter from the first line but reads the file to its end, because one line that is
// not UTF-8 decides the character set of the whole file. The file position is back at the start on
// return. Where no other delimiter prevails, the default of CsvFormat stands, and so it does for
// an empty file.
CsvFormat DetectCsvFormat(std::FILE* file) {
    CsvFormat format;
    LineReader lines(file, CsvLines());
    std::string line;
    bool first = true;
    while (lines.Next(line)) {
        if (first) {
            first = false;
            if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
            int commas = 0, semicolons = 0, tabs = 0;
            bool quoted = false;
            for (const char c : line) {
                // Delimiters inside quotes are text and must not count: Name;"Ort, Land";PLZ gives
                // two semicolons and no comma. A doubled quote flips the state twice and so leaves
                // it as it was.
                if (c == '"') quoted = !quoted;
                if (quoted) continue;
                commas += c == ',';
                semicolons += c == ';';
                tabs += c == '\t';
            }
            // A tie goes to the semicolon, the delimiter of German spreadsheets.
            if (semicolons > 0 && semicolons >= commas && semicolons >= tabs)
                format.delimiter = ';';
            // A tab has to outnumber both others; when it ties with the commas, the default stays.
            if (tabs > commas && tabs > semicolons) format.delimiter = '\t';
        }
        // Once false, the flag stays false. Testing line by line is sound because the byte of a
        // line feed cannot occur inside a multi-byte UTF-8 character. Plain ASCII passes as UTF-8.
        if (format.utf8 && !IsValidUtf8(line)) format.utf8 = false;
    }
    // Cleared first so that an old error number is not reported for this call; if fseek fails
    // without setting one, EIO is used. The rewind is needed because the record reader starts on
    // the same FILE at its current position.
    errno = 0;
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        const int error = errno != 0 ? errno : EIO;
        throw FileError(error, FileErrorText(error));
    }
    return format;
}

CsvRecordReader::CsvRecordReader(std::FILE* file, CsvFormat format)
    : lines_(file, CsvLines()), format_(format) {}

// Reads one record, which may span several lines, and returns false at the end of the file. line
// receives the number of the line where the record starts, counted from 1. An unclosed quote or an
// overlong record ends in an ImportLineError, with the file position then somewhere inside the
// record.
bool CsvRecordReader::Next(std::vector<std::string>& fields, std::int64_t& line) {
    fields.clear();
    std::string bytes;
    if (!lines_.Next(bytes)) return false;
    ++lineNumber_;
    if (first_) {
        first_ = false;
        // Detection stripped the byte order mark from its own copy of the line, but the file was
        // rewound, so it is here again. Left in place, it would become part of the first header
        // name, which would then match no entry of the table.
        if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    }
    // Taken before continuation lines advance the counter, so messages name the line where the
    // record begins.
    line = lineNumber_;
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    std::size_t recordSize = bytes.size();
    // Stores the field and readies the state for the next one. Conversion waits until the field is
    // split off: quotes and delimiters are single ASCII bytes in both character sets, so the
    // splitting works on the raw bytes. The clear after the move puts the string back into a known
    // state.
    const auto finish = [&] {
        fields.push_back(format_.utf8 ? std::move(field) : FromCp1252(field));
        field.clear();
        wasQuoted = false;
    };
    for (;;) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (quoted) {
                if (c == '"') {
                    // Inside quotes, two quotes stand for one: "a""b" yields a"b. The index skips
                    // the second, which would otherwise end the quoted part.
                    if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        quoted = false;
                    }
                } else {
                    field += c;
                }
            } else if (c == '"' && (field.empty() && !wasQuoted)) {
                // A quote opens a quoted part just at the start of a field, so the one in 5" Rohr
                // is kept as a character. Text that follows a closing quote is appended: "a"b
                // yields ab.
                quoted = wasQuoted = true;
            } else if (c == format_.delimiter) {
                finish();
            } else {
                field += c;
            }
        }
        if (!quoted) break;
        // A line break inside quotes belongs to the field.
        if (!lines_.Next(bytes)) {
            throw ImportLineError{kErrCsvQuote,
                                  "In Zeile " + std::to_string(line) +
                                      " der CSV-Datei wird ein Anführungszeichen nicht "
                                      "geschlossen."};
        }
        // The record goes on in the next line. The counter has to move with it, or the line
        // numbers of later records would be too small.
        ++lineNumber_;
        // The added 1 stands for the line break between the two lines. The sum is tested after
        // each line, so a quote that is not closed stops at the limit instead of collecting the
        // rest of a large file in memory.
        recordSize += bytes.size() + 1;
        if (recordSize > kMaxCsvRecord)
            throw ImportLineError{kErrCsvTooLong,
                                  "Der Datensatz ab Zeile " + std::to_string(line) +
                                      " der CSV-Datei ist länger als " + Megabytes(kMaxCsvRecord) +
                                      ", die Grenze für einen Datensatz: vermutlich wird dort "
                                      "ein Anführungszeichen nicht geschlossen."};
        field += '\n';
    }
    // The last field has no delimiter behind it. Since this runs for every record, an empty line
    // yields one empty field, which CsvReader tests for, and a trailing delimiter yields an empty
    // last field.
    finish();
    return true;
}

// Decides for each header field what the values below it mean. Fixed names are looked up before
// the numbered groups, and a header known to neither is remembered under its trimmed name. An
// empty header is left unmapped without being listed.
CsvMapping::CsvMapping(const std::vector<std::string>& header) {
    const auto& table = HeaderTable();
    bool firstNameColumn = false;
    for (const std::string& raw : header) {
        const std::string name = Trimmed(raw);
        const std::string folded = FoldCase(name);
        Column column;
        if (const auto it = table.find(folded); it != table.end()) {
            column.target = it->second;
            // Just the German header counts here. A file with "Name" beside "Given Name" keeps
            // "Name" as the full name, while one with "Name" beside "Vorname" takes it as the
            // surname.
            firstNameColumn = firstNameColumn || folded == "vorname";
        } else if (!GroupTarget(folded, column) && !name.empty()) {
            // The index ties the column to its entry in ignored_ and, in Apply, to the flag at the
            // same place in ignoredFilled_.
            column.ignored = static_cast<int>(ignored_.size());
            ignored_.push_back(name);
        }
        if (column.target >= 0) ++mapped_;
        // Unmapped columns are stored too, because Apply pairs columns and fields by their
        // position.
        columns_.push_back(column);
    }
    // Beside "Vorname", a German "Name" is the surname.
    for (Column& c : columns_)
        if (c.target == kSurnameOrFullName) c.target = firstNameColumn ? kZuname : kFullName;
    ignoredFilled_.assign(ignored_.size(), false);
}

// Names the unknown columns, in header order, that held more than blanks in at least one record
// applied so far. Before the first Apply the list is empty.
std::vector<std::string> CsvMapping::IgnoredWithValues() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < ignored_.size(); ++i)
        if (ignoredFilled_[i]) names.push_back(ignored_[i]);
    return names;
}

// Fills the draft from one record. Plain columns are written at once; the numbered groups and the
// house number are collected and placed after the loop, because label, value and street may stand
// in any order. Fields beyond the header are passed over, and a record shorter than the header
// leaves the remaining parts unset.
void CsvMapping::Apply(const std::vector<std::string>& fields, ContactDraft& d) {
    std::map<int, Label> phoneLabels, emailLabels, addressLabels;
    std::map<int, std::string> phoneValues, emailValues;
    std::map<int, ContactDraft::PostalAddress> addresses;
    std::string houseNumber;
    for (std::size_t i = 0; i < columns_.size() && i < fields.size(); ++i) {
        const Column& c = columns_[i];
        const std::string& v = fields[i];
        // Skipping empty values keeps an empty column from erasing what an earlier one gave. Where
        // two filled columns have the same simple target, the later one wins.
        if (v.empty()) continue;
        // Must come before the test of the target, since ignored columns have none. The flags are
        // not reset between records.
        if (c.ignored >= 0 && !Trimmed(v).empty()) ignoredFilled_[c.ignored] = true;
        if (c.target < 0) continue;
        switch (c.target) {
            case kZuname:
                d.family = v;
                break;
            case kVorname:
                d.given = v;
                break;
            case kFullName:
                d.fullName = v;
                break;
            case kTitel:
                d.prefix = v;
                break;
            case kSalutation: {
                const std::string t = Trimmed(v);
                const std::size_t blank = t.find(' ');
                // Tests the first word: "Herr Dr." gives male and leaves "Dr." as title, "Frau"
                // gives just the gender, and "Dr." alone goes to the title as a whole. Without a
                // blank, find returns npos and substr takes the full text.
                const int g = GenderOfText(t.substr(0, blank));
                if (g == kGenderMale || g == kGenderFemale) {
                    // A gender already set is kept here, while the gender column assigns without
                    // asking. So a recognised value of that column wins over the salutation,
                    // whichever stands first. The title works likewise: SetIfEmpty yields to a
                    // title column on the left, and one on the right overwrites.
                    if (d.gender < 0) d.gender = g;
                    if (blank != std::string::npos) SetIfEmpty(d.prefix, Trimmed(t.substr(blank)));
                } else {
                    SetIfEmpty(d.prefix, t);
                }
                break;
            }
            case kGender: {
                const int g = GenderOfText(v);
                if (g >= 0) d.gender = g;
                break;
            }
            case kFirma:
                d.org = v;
                break;
            case kAbteilung:
                d.department = v;
                break;
            case kPosition:
                d.jobTitle = v;
                break;
            case kStreet:
                // Columns that do not say home or work go to the other address, the same slot that
                // the kOther targets fill.
                d.other.street = v;
                break;
            case kHouseNumber:
                // Held back until the loop is done, since the street may stand in a later column.
                houseNumber = Trimmed(v);
                break;
            case kTown:
                d.other.town = v;
                break;
            case kCode:
                d.other.code = v;
                break;
            case kCountry:
                d.other.country = v;
                break;
            case kHomeStreet:
                d.home.street = v;
                break;
            case kHomeTown:
                d.home.town = v;
                break;
            case kHomeCode:
                d.home.code = v;
                break;
            case kHomeCountry:
                d.home.country = v;
                break;
            case kWorkStreet:
                d.work.street = v;
                break;
            case kWorkTown:
                d.work.town = v;
                break;
            case kWorkCode:
                d.work.code = v;
                break;
            case kWorkCountry:
                d.work.country = v;
                break;
            case kOtherStreet:
                d.other.street = v;
                break;
            case kOtherTown:
                d.other.town = v;
                break;
            case kOtherCode:
                d.other.code = v;
                break;
            case kOtherCountry:
                d.other.country = v;
                break;
            case kPhoneHome:
                AddPhone(d, PhoneKind::Home, v, kNotPreferred);
                break;
            case kPhoneWork:
                AddPhone(d, PhoneKind::Work, v, kNotPreferred);
                break;
            case kPhoneMobile:
                AddPhone(d, PhoneKind::Mobile, v, kNotPreferred);
                break;
            case kPhoneFax:
                AddPhone(d, PhoneKind::Fax, v, kNotPreferred);
                break;
            case kPhoneOther:
                AddPhone(d, PhoneKind::Other, v, kNotPreferred);
                break;
            case kPhoneMain:
                // Preference 1 is the strongest, so the main number goes ahead of the unmarked
                // ones. The header says nothing of its kind, hence Other.
                AddPhone(d, PhoneKind::Other, v, 1);
                break;
            case kEmail:
                d.AddEmail(v, kNotPreferred);
                break;
            case kEmailPrimary:
                // Offer replaces a stored address when the new one is preferred more, so the
                // primary address wins even if it stands to the right of the others. Among equals
                // the first stays.
                d.AddEmail(v, 1);
                break;
            case kUrl:
                d.AddUrl(v, kNotPreferred);
                break;
            case kCategories:
                AddCategory(d, v);
                break;
            case kLabels:
                // The address book's own groups ("* myContacts", "* starred") are no categories.
                for (const std::string& label : Values(v))
                    if (label[0] != '*') AddCategory(d, label);
                break;
            case kNote:
                d.note = v;
                break;
            case kFotoFile:
                d.photoFile = v;
                break;
            case kGroupPhoneLabel:
                // Labels are kept apart by group number until their values are known. A label
                // without a value adds nothing to the draft, as the loops below go over the
                // values.
                phoneLabels[c.group] = ReadLabel(v);
                break;
            case kGroupPhoneValue:
                phoneValues[c.group] = v;
                break;
            case kGroupEmailLabel:
                emailLabels[c.group] = ReadLabel(v);
                break;
            case kGroupEmailValue:
                emailValues[c.group] = v;
                break;
            case kGroupAddressLabel:
                addressLabels[c.group] = ReadLabel(v);
                break;
            case kGroupAddressStreet:
                addresses[c.group].street = v;
                break;
            case kGroupAddressTown:
                addresses[c.group].town = v;
                break;
            case kGroupAddressCode:
                addresses[c.group].code = v;
                break;
            case kGroupAddressCountry:
                addresses[c.group].country = v;
                break;
            case kGroupOrgName:
                // Takes the first organisation of the export; one numbered 2 or higher has no
                // place in the draft. A plain organisation column further left keeps its value.
                if (c.group <= 1) SetIfEmpty(d.org, v);
                break;
            case kGroupOrgTitle:
                if (c.group <= 1) SetIfEmpty(d.jobTitle, v);
                break;
            case kGroupOrgDepartment:
                if (c.group <= 1) SetIfEmpty(d.department, v);
                break;
            case kGroupWebsiteValue:
                for (const std::string& url : Values(v)) d.AddUrl(url, kNotPreferred);
                break;
            default:
                break;
        }
    }
    // The map is sorted by group number, so the phones are added in the order 1, 2, 3, whatever
    // the order of the columns, and behind those of the plain columns.
    for (const auto& [group, numbers] : phoneValues) {
        // A group without a label gets a default one here: its numbers become Other and are not
        // preferred. All values of one field share the label, so "* Mobile" with "a ::: b" adds
        // two mobile numbers of preference 1.
        const Label& label = phoneLabels[group];
        for (const std::string& number : Values(numbers))
            AddPhone(d, KindOfLabel(label.text), number, label.pref);
    }
    for (const auto& [group, values] : emailValues)
        for (const std::string& email : Values(values)) d.AddEmail(email, emailLabels[group].pref);
    // Each group competes for the slot its label names, with labels other than work or home
    // leading to the other address. The preference must be set before the offer, because a second
    // address of the same place replaces the first just when it is preferred more.
    for (auto& [group, address] : addresses) {
        const Label& label = addressLabels[group];
        const PhoneKind kind = KindOfLabel(label.text);
        address.pref = label.pref;
        ContactDraft::OfferAddress(kind == PhoneKind::Work   ? d.work
                                   : kind == PhoneKind::Home ? d.home
                                                             : d.other,
                                   address);
    }
    // Comes after the groups so that a street from a numbered address is seen too. The other
    // address is tried first, since the plain street column writes there. "Lindenweg" and "7"
    // become "Lindenweg 7"; with no street at all the number stands alone in the other address.
    if (!houseNumber.empty()) {
        // The house number belongs to the street it is given beside.
        ContactDraft::PostalAddress& a = !d.other.street.empty()  ? d.other
                                         : !d.home.street.empty() ? d.home
                                         : !d.work.street.empty() ? d.work
                                                                  : d.other;
        a.street += a.street.empty() ? houseNumber : " " + houseNumber;
    }
}

// The detection runs as an argument of records_, so the file is already rewound when the first
// record is read. That record is the header and is consumed here; the constructor throws when it
// is missing, empty or without a known column, so a constructed reader has its mapping.
CsvReader::CsvReader(std::FILE* file) : records_(file, DetectCsvFormat(file)) {
    std::int64_t line = 0;
    if (!records_.Next(fields_, line) || (fields_.size() == 1 && fields_[0].empty()))
        throw ImportLineError{kErrCsvNoHeader,
                              "Die CSV-Datei hat keine Kopfzeile mit den Namen der Spalten."};
    mapping_.emplace(fields_);
    if (!mapping_->MapsAnything())
        throw ImportLineError{kErrCsvNoHeader,
                              "Die Kopfzeile der CSV-Datei nennt keine bekannte Spalte."};
}

// Delivers the next address, or false at the end of the file with contact left as it was. The
// mapping is the same object for all records, which is how the flags for ignored columns add up.
bool CsvReader::Next(ImportedContact& contact) {
    // After a failure the file stands somewhere inside a broken record, and reading on would take
    // its remains for new addresses. The stored error is therefore thrown again on each further
    // call.
    if (failed_) throw *failed_;
    try {
        std::int64_t line = 0;
        for (;;) {
            if (!records_.Next(fields_, line)) return false;
            // An empty line is no address.
            if (fields_.size() == 1 && fields_[0].empty()) continue;
            break;
        }
        ContactDraft draft;
        mapping_->Apply(fields_, draft);
        contact = ImportedContact();
        contact.fitted = FitContact(draft);
        contact.number = ++recordsRead_;
        contact.line = line;
        return true;
    } catch (const ImportLineError& e) {
        // Kept before it is passed on, so that the test at the top of Next finds it. Errors of
        // other types go through without being remembered.
        failed_ = e;
        throw;
    }
}

namespace {

// Quoted where RFC 4180 asks for it: a comma, a quote or a line break in the value.
void AppendCsvField(std::string& out, std::string_view value) {
    // A semicolon needs no quotes, because the files written here are separated by commas.
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += value;
        return;
    }
    out += '"';
    for (const char c : value) {
        // A quote within the value is doubled, which CsvRecordReader::Next undoes: Hotel "Post" is
        // written as "Hotel ""Post""".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void AppendCsvLine(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        AppendCsvField(out, fields[i]);
    }
    // Every line ends this way, the last one included, so records can be appended one after the
    // other without a separator.
    out += "\r\n";
}

// The header of the mail programs' layout, and what each column holds of an address.
enum MailColumn {
    // The order is that of the columns in the file and must match kMailHeader name by name.
    kMailTitle,
    kMailFirstName,
    kMailLastName,
    kMailCompany,
    kMailDepartment,
    kMailJobTitle,
    // Street, city, code and country must stay next to each other in this order, here and in the
    // home block, because MailFields reaches them as offsets 0 to 3 from the street.
    kMailBusinessStreet,
    kMailBusinessCity,
    kMailBusinessCode,
    kMailBusinessCountry,
    kMailHomeStreet,
    kMailHomeCity,
    kMailHomeCode,
    kMailHomeCountry,
    kMailBusinessPhone,
    kMailBusinessPhone2,
    kMailHomePhone,
    kMailBusinessFax,
    kMailHomeFax,
    kMailEmail,
    kMailWebPage,
    kMailCategories,
    kMailNotes,
    kMailGender,
    // Not a column but their number, which sizes both the header array and the fields of a record.
    // It has to stay last.
    kMailColumns
};
// Each name also stands in HeaderTable in folded form, so a file in this layout can be imported
// again. An extra name would not compile, but a missing one would leave a null pointer at the end,
// from which CsvHeader would build a string.
constexpr const char* kMailHeader[kMailColumns] = {"Title",
                                                   "First Name",
                                                   "Last Name",
                                                   "Company",
                                                   "Department",
                                                   "Job Title",
                                                   "Business Street",
                                                   "Business City",
                                                   "Business Postal Code",
                                                   "Business Country/Region",
                                                   "Home Street",
                                                   "Home City",
                                                   "Home Postal Code",
                                                   "Home Country/Region",
                                                   "Business Phone",
                                                   "Business Phone 2",
                                                   "Home Phone",
                                                   "Business Fax",
                                                   "Home Fax",
                                                   "E-mail Address",
                                                   "Web Page",
                                                   "Categories",
                                                   "Notes",
                                                   "Gender"};

// Writes the gender of the program's layout as a word that GenderOfText recognises on import. Null
// or an unknown number becomes an empty field, which Apply skips, so the gender stays unknown
// instead of turning into 0 as with GenderOf.
std::string GenderWord(const Value& v) {
    if (v.IsNull()) return std::string();
    switch (v.ToInt(-1)) {
        case kGenderMale:
            return "Männlich";
        case kGenderFemale:
            return "Weiblich";
        case kGenderFirm:
            return "Firma";
        default:
            return std::string();
    }
}

// Spreads one address over the mail programs' columns. The book has one postal address and one fax
// number, so either the business or the home columns are filled with them and the other block
// stays empty.
std::vector<std::string> MailFields(const AddressRow& row) {
    std::vector<std::string> f(kMailColumns);
    const int gender = GenderOf(row);
    const bool firm = gender == kGenderFirm;
    const std::string firma = TextOf(row, kColFirma);
    f[kMailTitle] = TextOf(row, kColTitel);
    f[kMailFirstName] = TextOf(row, kColVorname);
    f[kMailLastName] = TextOf(row, kColZuname);
    f[kMailCompany] = firma;
    f[kMailDepartment] = TextOf(row, kColAbteilung);
    f[kMailJobTitle] = TextOf(row, kColPosition);
    // As in the vCard: the postal code without its country prefix, the country from it when
    // none is given; a firm's address, or a person's at a firm, is a business address.
    const std::string plz = TextOf(row, kColPLZ), land = TextOf(row, kColLand);
    const PostcodePrefix prefix = FindPostcodePrefix(plz);
    // A person with a firm counts as reached at work, so street, town and fax go to the business
    // columns. The gender alone does not decide this.
    const bool work = firm || !firma.empty();
    // The first column of the chosen block; the next lines rely on the order within the enum.
    const int at = work ? kMailBusinessStreet : kMailHomeStreet;
    f[at] = TextOf(row, kColStrasse);
    f[at + 1] = TextOf(row, kColOrt);
    // The prefix is cut off by its length: "A-1010" with a prefix of length 2 leaves "1010".
    // Without a prefix the length is 0 and the code is written whole.
    f[at + 2] = plz.substr(prefix.length);
    f[at + 3] = land.empty() ? prefix.country : land;
    const std::string privat = TextOf(row, kColTelefonPrivat);
    f[kMailBusinessPhone] = TextOf(row, kColTelefonDienst);
    // A firm has no home number, so its second number goes to the second business column instead.
    // This hangs on the gender and not on work: a person at a firm still has a home phone.
    f[firm ? kMailBusinessPhone2 : kMailHomePhone] = privat;
    f[work ? kMailBusinessFax : kMailHomeFax] = TextOf(row, kColFax);
    f[kMailEmail] = TextOf(row, kColEMail);
    f[kMailWebPage] = TextOf(row, kColURL);
    f[kMailCategories] = TextOf(row, kColKennung);
    f[kMailNotes] = TextOf(row, kColHinweis);
    f[kMailGender] = firm ? "" : gender == kGenderFemale ? "Female" : "Male";
    return f;
}

}  // namespace

// The start of a file in the given layout, beginning with the UTF-8 byte order mark by which
// spreadsheet programs recognise the character set. It belongs in front of the first record and
// nowhere else, since the reader removes it from the first line alone.
std::string CsvHeader(CsvLayout layout) {
    std::string out = "\xEF\xBB\xBF";
    std::vector<std::string> names;
    if (layout == CsvLayout::Program) {
        // AppendCsvRecord goes through the same kImportOrder, which keeps names and values in
        // step.
        for (const Col c : kImportOrder) names.emplace_back(ColumnName(c));
    } else {
        names.assign(std::begin(kMailHeader), std::end(kMailHeader));
    }
    AppendCsvLine(out, names);
    return out;
}

// The columns AppendCsvRecord reads from a row in the given layout. The list for the mail programs
// mirrors what MailFields uses, including the gender that decides between business and home
// columns; a column newly used there has to be added here.
std::vector<Col> CsvColumns(CsvLayout layout) {
    if (layout == CsvLayout::Program) return {kImportOrder.begin(), kImportOrder.end()};
    return {kColTitel,     kColVorname,       kColZuname,        kColGeschlecht, kColFirma,
            kColAbteilung, kColPosition,      kColStrasse,       kColPLZ,        kColOrt,
            kColLand,      kColTelefonPrivat, kColTelefonDienst, kColFax,        kColEMail,
            kColURL,       kColKennung,       kColHinweis};
}

// Adds one line to the end of out and keeps what is already in it. The layout must be the one
// given to CsvHeader, because the two differ in number and order of columns.
void AppendCsvRecord(std::string& out, const AddressRow& row, CsvLayout layout) {
    if (layout == CsvLayout::MailPrograms) {
        AppendCsvLine(out, MailFields(row));
        return;
    }
    std::vector<std::string> fields;
    fields.reserve(kImportFields);
    // The gender goes out as a word; the other columns are written as text, with null as an empty
    // field, so each record has as many fields as the header.
    for (const Col c : kImportOrder)
        fields.push_back(c == kColGeschlecht ? GenderWord(row[c]) : TextOf(row, c));
    AppendCsvLine(out, fields);
}

}  // namespace qv
