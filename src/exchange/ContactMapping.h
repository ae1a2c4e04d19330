// What vCard and CSV files and an address have in common: the rules that put a foreign contact
// into the columns of an address (preferred values first, each kind of telephone number and
// address to its column, shortening to the field sizes), the names of an address in messages,
// and the test whether an incoming address already stands in the book.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/TextFormats.h"
#include "storage/BookSchema.h"

namespace qv {

inline constexpr int kGenderMale = 0;
inline constexpr int kGenderFemale = 1;
inline constexpr int kGenderFirm = 2;

// The text of a column ("" for null) and its gender (0 for anything but 1 and 2).
std::string TextOf(const AddressRow& row, Col column);
int GenderOf(const AddressRow& row);

// Shortens UTF-8 text to at most maxChars characters, never inside a character. True when
// something was cut off.
bool ShortenTo(std::string& text, int maxChars);

// Number of characters (code points) of UTF-8 text.
std::size_t CharCount(std::string_view text);

// The postal-code prefixes of the entry window ("A-", "CH ", ...): the country a postal code
// starts with and the length of its prefix, or an empty country and 0. The code is compared
// in upper case (ASCII letters; all prefixes are ASCII).
struct PostcodePrefix {
    std::string country;
    std::size_t length = 0;
};
PostcodePrefix FindPostcodePrefix(std::string_view postcode);

// Kinds of a telephone number in a foreign file.
enum class PhoneKind { Home, Work, Mobile, Fax, Other };

// How strongly a file prefers a value: 0 not at all, else 1 (most) to 100 as vCard's PREF.
// Preferred values are taken first, the others in the order of the file.
inline constexpr int kNotPreferred = 0;
// Whether a value preferred so strongly wins over a slot's value preferred so strongly.
inline bool MorePreferred(int pref, int than) {
    return pref != kNotPreferred && (than == kNotPreferred || pref < than);
}

// A contact as a foreign file describes it, before it is fitted into the columns.
struct ContactDraft {
    std::string family, given, prefix;  // name parts
    std::string fullName;               // display name, used when the parts are missing
    int gender = -1;                    // -1 unknown, else 0, 1 or 2
    bool firm = false;
    std::string org, department, jobTitle;
    struct PostalAddress {
        std::string street, town, code, country;
        int pref = kNotPreferred;
        bool Empty() const {
            return street.empty() && town.empty() && code.empty() && country.empty();
        }
    };
    PostalAddress home, work, other;
    struct Phone {
        PhoneKind kind = PhoneKind::Other;
        std::string number;
        int pref = kNotPreferred;
        Col column = kColIDNo;  // the program's own cards name the column; kColIDNo: none
    };
    std::vector<Phone> phones;
    std::string email, url;
    int emailPref = kNotPreferred, urlPref = kNotPreferred;
    std::string categories, note, photoFile;
    // The program's own cards carry postal code and country as they stand in the book where
    // the address line gives them differently (postal code without its country prefix).
    bool exactPostal = false;
    std::string exactCode, exactCountry;

    // Keeps value in slot when the slot is empty or the value is preferred more.
    static void Offer(std::string& slot, int& slotPref, const std::string& value, int pref);
    void AddEmail(const std::string& value, int pref) { Offer(email, emailPref, value, pref); }
    void AddUrl(const std::string& value, int pref) { Offer(url, urlPref, value, pref); }
    // Home, work or other address: a later one of the same place only when preferred more.
    static void OfferAddress(PostalAddress& slot, const PostalAddress& address);
};

// One contact fitted into an address: the row (IDNo null, FotoFile as given by the draft),
// the columns whose values had to be shortened to their size, and the telephone numbers that
// found no free column.
struct FittedContact {
    AddressRow row;
    std::vector<Col> cut;
    std::vector<ContactDraft::Phone> dropped;
};
FittedContact FitContact(const ContactDraft& draft);

// How messages name an address: "Müller, Hans" for a person, the firm's name for a firm; ""
// when it has neither.
std::string AddressName(const AddressRow& row);

// The notes on one fitted contact for an import's summary, one per shortened value or
// telephone number left out: "Adresse 12 (Müller, Hans): E-Mail gekürzt auf 34 Zeichen".
// number: the contact's place in its file.
std::vector<std::string> FitNotes(const FittedContact& fitted, std::int64_t number);

// Which incoming addresses already stand in the book. Two addresses are the same when they are
// of the same kind and agree, under the book's collation, in Firma and Ort (a firm) or in
// Zuname, Vorname and Ort (a person), and differ in none of Firma, EMail, TelefonPrivat,
// TelefonDienst and Fax where both have a value (telephone numbers compared by their digits).
// An address without any of the names is never taken for another one.
class DuplicateIndex {
public:
    DuplicateIndex();
    ~DuplicateIndex();
    DuplicateIndex(DuplicateIndex&&) noexcept;
    DuplicateIndex& operator=(DuplicateIndex&&) noexcept;

    // The columns Add and Contains read.
    static const std::vector<Col>& Columns();
    // A book address.
    void Add(const AddressRow& row);
    bool Contains(const AddressRow& row) const;
    bool Empty() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Case-folded UTF-8 (ICU full case folding), for comparisons without regard to case.
std::string FoldCase(std::string_view text);

// Valid UTF-8 throughout.
bool IsValidUtf8(std::string_view bytes);

// Converts text in the named character set to UTF-8 through ICU; throws ImportLineError
// (with the given number) when ICU knows no such character set.
std::string ToUtf8(std::string_view bytes, const std::string& charset);

// Text of unknown origin: kept when it is UTF-8, else read as Windows code page 1252.
std::string Utf8OrCp1252(std::string_view bytes);

// Base64 with the standard alphabet; the decoder skips white space and gives false for
// anything else outside the alphabet or a wrong length.
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string& bytes);

// The picture type of image bytes by their first bytes: "jpeg", "png", "gif", "bmp" or "".
std::string ImageType(std::string_view bytes);

}  // namespace qv
