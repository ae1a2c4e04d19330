#include "exchange/Csv.h"

#include <cerrno>
#include <unordered_map>

namespace qv {

namespace {

// A record that grows beyond this is a quote left open, not an address.
constexpr std::size_t kMaxRecord = 1024 * 1024;

enum Target {
    kZuname,
    kVorname,
    kFullName,
    kTitel,
    kSalutation,  // "Herr", "Frau" give the gender, anything else is a title
    kGender,
    kFirma,
    kAbteilung,
    kPosition,
    kStreet,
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
    kPhoneHome,
    kPhoneWork,
    kPhoneFax,
    kPhoneOther,
    kEmail,
    kUrl,
    kCategories,
    kNote,
    kFotoFile,
    // numbered groups of the webmail export: "Phone 1 - Label", "Phone 1 - Value", ...
    kGroupPhoneLabel,
    kGroupPhoneValue,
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

// Header names (compared case-folded) of the program's own columns and window labels, and of
// the exports of the common mail and address programs in English and German.
const std::unordered_map<std::string, int>& HeaderTable() {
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
            {"zuname/firma", kZuname},
            // mail program, English
            {"first name", kVorname},
            {"last name", kZuname},
            {"display name", kFullName},
            {"primary email", kEmail},
            {"work phone", kPhoneWork},
            {"home phone", kPhoneHome},
            {"fax number", kPhoneFax},
            {"mobile number", kPhoneOther},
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
            {"notes", kNote},
            // mail program, German
            {"nachname", kZuname},
            {"anzeigename", kFullName},
            {"primäre e-mail-adresse", kEmail},
            {"tel. dienstlich", kPhoneWork},
            {"tel. privat", kPhoneHome},
            {"fax-nummer", kPhoneFax},
            {"mobil-tel.-nr.", kPhoneOther},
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
            {"notizen", kNote},
            // webmail contacts (both generations of its export)
            {"name", kFullName},
            {"given name", kVorname},
            {"family name", kZuname},
            {"name prefix", kTitel},
            {"organization name", kFirma},
            {"organization title", kPosition},
            {"organization department", kAbteilung},
            // office suite, English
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
            {"business fax", kPhoneFax},
            {"home fax", kPhoneFax},
            {"business phone", kPhoneWork},
            {"mobile phone", kPhoneOther},
            {"e-mail address", kEmail},
            {"web page", kUrl},
            {"categories", kCategories},
            {"gender", kGender},
            // office suite, German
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
            {"fax geschäftlich", kPhoneFax},
            {"fax privat", kPhoneFax},
            {"telefon geschäftlich", kPhoneWork},
            {"telefon privat", kPhoneHome},
            {"mobiltelefon", kPhoneOther},
            {"e-mail-adresse", kEmail},
            {"webseite", kUrl},
            {"kategorien", kCategories},
        };
        std::unordered_map<std::string, int> t;
        for (const auto& [name, target] : entries) t.emplace(FoldCase(name), target);
        return t;
    }();
    return table;
}

// "Phone 2 - Value" and its kin: the kind, the number and the part after the dash.
bool GroupTarget(const std::string& folded, CsvMapping::Column& column) {
    static const std::pair<const char*, int> kinds[] = {
        {"phone", 0}, {"e-mail", 1}, {"address", 2}, {"organization", 3}, {"website", 4}};
    for (const auto& [kind, id] : kinds) {
        const std::string prefix = std::string(kind) + " ";
        if (folded.compare(0, prefix.size(), prefix) != 0) continue;
        std::size_t i = prefix.size();
        int number = 0;
        const std::size_t digits = i;
        while (i < folded.size() && folded[i] >= '0' && folded[i] <= '9' && number < 1000)
            number = number * 10 + (folded[i++] - '0');
        if (i == digits || folded.compare(i, 3, " - ") != 0) return false;
        const std::string part = folded.substr(i + 3);
        const bool label = part == "label" || part == "type";
        int target = -1;
        switch (id) {
            case 0:
                target = label ? kGroupPhoneLabel : part == "value" ? kGroupPhoneValue : -1;
                break;
            case 1:
                target = part == "value" ? kGroupEmailValue : -1;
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
        if (target < 0) return false;
        column.target = target;
        column.group = number;
        return true;
    }
    return false;
}

std::string Trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    const std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The first of several values the webmail export puts into one field with " ::: ".
std::string FirstValue(const std::string& s) {
    const std::size_t sep = s.find(" ::: ");
    return sep == std::string::npos ? s : s.substr(0, sep);
}

PhoneKind KindOfLabel(const std::string& label) {
    const std::string l = FoldCase(label);
    if (l.find("fax") != std::string::npos) return PhoneKind::Fax;
    if (l.find("work") != std::string::npos || l.find("arbeit") != std::string::npos ||
        l.find("gesch") != std::string::npos || l.find("dienst") != std::string::npos)
        return PhoneKind::Work;
    if (l.find("home") != std::string::npos || l.find("privat") != std::string::npos)
        return PhoneKind::Home;
    return PhoneKind::Other;
}

int GenderOfText(const std::string& text) {
    const std::string g = FoldCase(Trimmed(text));
    if (g == "0" || g == "männlich" || g == "male" || g == "m" || g == "herr") return kGenderMale;
    if (g == "1" || g == "weiblich" || g == "female" || g == "f" || g == "w" || g == "frau")
        return kGenderFemale;
    if (g == "2" || g == "firma" || g == "company" || g == "organization") return kGenderFirm;
    return -1;
}

void SetIfEmpty(std::string& slot, const std::string& value) {
    if (slot.empty()) slot = value;
}

}  // namespace

CsvFormat DetectCsvFormat(std::FILE* file) {
    CsvFormat format;
    LineReader lines(file);
    std::string line;
    bool first = true;
    while (lines.Next(line)) {
        if (first) {
            first = false;
            if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
            int commas = 0, semicolons = 0, tabs = 0;
            bool quoted = false;
            for (const char c : line) {
                if (c == '"') quoted = !quoted;
                if (quoted) continue;
                commas += c == ',';
                semicolons += c == ';';
                tabs += c == '\t';
            }
            // A tie goes to the semicolon, the delimiter of German spreadsheets.
            if (semicolons > 0 && semicolons >= commas && semicolons >= tabs)
                format.delimiter = ';';
            if (tabs > commas && tabs > semicolons) format.delimiter = '\t';
        }
        if (format.utf8 && !IsValidUtf8(line)) format.utf8 = false;
    }
    errno = 0;
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        const int error = errno != 0 ? errno : EIO;
        throw FileError(error, FileErrorText(error));
    }
    return format;
}

bool CsvRecordReader::Next(std::vector<std::string>& fields, std::int64_t& line) {
    fields.clear();
    std::string bytes;
    if (!lines_.Next(bytes)) return false;
    ++lineNumber_;
    if (first_) {
        first_ = false;
        if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    }
    line = lineNumber_;
    std::string field;
    bool quoted = false;
    bool wasQuoted = false;
    std::size_t recordSize = bytes.size();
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
                quoted = wasQuoted = true;
            } else if (c == format_.delimiter) {
                finish();
            } else {
                field += c;
            }
        }
        if (!quoted) break;
        // A line break inside quotes belongs to the field.
        if (!lines_.Next(bytes) || recordSize > kMaxRecord) {
            throw ImportLineError{kErrCsvQuote,
                                  "In Zeile " + std::to_string(line) +
                                      " der CSV-Datei wird ein Anführungszeichen nicht "
                                      "geschlossen."};
        }
        ++lineNumber_;
        recordSize += bytes.size() + 1;
        field += '\n';
    }
    finish();
    return true;
}

CsvMapping::CsvMapping(const std::vector<std::string>& header) {
    const auto& table = HeaderTable();
    for (const std::string& raw : header) {
        const std::string name = Trimmed(raw);
        const std::string folded = FoldCase(name);
        Column column;
        if (const auto it = table.find(folded); it != table.end()) {
            column.target = it->second;
        } else if (!GroupTarget(folded, column)) {
            if (!name.empty()) ignored_.push_back(name);
        }
        if (column.target >= 0) ++mapped_;
        columns_.push_back(column);
    }
}

void CsvMapping::Apply(const std::vector<std::string>& fields, ContactDraft& d) const {
    std::map<int, std::string> phoneLabels, phoneValues, addressLabels;
    std::map<int, ContactDraft::PostalAddress> addresses;
    for (std::size_t i = 0; i < columns_.size() && i < fields.size(); ++i) {
        const Column& c = columns_[i];
        const std::string& v = fields[i];
        if (c.target < 0 || v.empty()) continue;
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
                const int g = GenderOfText(t.substr(0, blank));
                if (g == kGenderMale || g == kGenderFemale) {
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
                d.other.street = v;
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
            case kPhoneHome:
                d.phones.emplace_back(PhoneKind::Home, v);
                break;
            case kPhoneWork:
                d.phones.emplace_back(PhoneKind::Work, v);
                break;
            case kPhoneFax:
                d.phones.emplace_back(PhoneKind::Fax, v);
                break;
            case kPhoneOther:
                d.phones.emplace_back(PhoneKind::Other, v);
                break;
            case kEmail:
                SetIfEmpty(d.email, v);
                break;
            case kUrl:
                SetIfEmpty(d.url, v);
                break;
            case kCategories:
                d.categories = v;
                break;
            case kNote:
                d.note = v;
                break;
            case kFotoFile:
                d.photoFile = v;
                break;
            case kGroupPhoneLabel:
                phoneLabels[c.group] = v;
                break;
            case kGroupPhoneValue:
                phoneValues[c.group] = FirstValue(v);
                break;
            case kGroupEmailValue:
                SetIfEmpty(d.email, FirstValue(v));
                break;
            case kGroupAddressLabel:
                addressLabels[c.group] = v;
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
                if (c.group <= 1) SetIfEmpty(d.org, v);
                break;
            case kGroupOrgTitle:
                if (c.group <= 1) SetIfEmpty(d.jobTitle, v);
                break;
            case kGroupOrgDepartment:
                if (c.group <= 1) SetIfEmpty(d.department, v);
                break;
            case kGroupWebsiteValue:
                SetIfEmpty(d.url, FirstValue(v));
                break;
            default:
                break;
        }
    }
    for (const auto& [group, number] : phoneValues)
        d.phones.emplace_back(KindOfLabel(phoneLabels[group]), number);
    for (const auto& [group, address] : addresses) {
        const PhoneKind kind = KindOfLabel(addressLabels[group]);
        ContactDraft::PostalAddress* slot = kind == PhoneKind::Work   ? &d.work
                                            : kind == PhoneKind::Home ? &d.home
                                                                      : &d.other;
        if (slot->Empty()) *slot = address;
    }
}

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

bool CsvReader::Next(ImportedContact& contact) {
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
        contact.number = line;
        return true;
    } catch (const ImportLineError& e) {
        failed_ = e;
        throw;
    }
}

}  // namespace qv
