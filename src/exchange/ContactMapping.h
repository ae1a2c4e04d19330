// What vCard and CSV files and an address have in common: the columns of an address, the
// rules that put a foreign contact into them (first telephone of each kind, shortening to the
// field sizes) and the test whether an incoming address already stands in the book.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "exchange/TextFormats.h"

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
enum class PhoneKind { Home, Work, Fax, Other };

// A contact as a foreign file describes it, before it is fitted into the columns.
struct ContactDraft {
    std::string family, given, prefix;  // name parts
    std::string fullName;               // display name, used when the parts are missing
    int gender = -1;                    // -1 unknown, else 0, 1 or 2
    bool firm = false;
    std::string org, department, jobTitle;
    struct PostalAddress {
        std::string street, town, code, country;
        bool Empty() const {
            return street.empty() && town.empty() && code.empty() && country.empty();
        }
    };
    PostalAddress home, work, other;
    std::vector<std::pair<PhoneKind, std::string>> phones;
    std::string email, url, categories, note, photoFile;
    // The program's own cards carry postal code and country as they stand in the book where
    // the address line gives them differently (postal code without its country prefix).
    bool exactPostal = false;
    std::string exactCode, exactCountry;
};

// One contact fitted into an address: the row (IDNo null, FotoFile as given by the draft)
// and how many values had to be shortened.
struct FittedContact {
    AddressRow row;
    int shortened = 0;
};
FittedContact FitContact(const ContactDraft& draft);

// Which incoming addresses already stand in the book: the same Zuname, Vorname and Ort
// (compared without regard to case) or the same e-mail address.
class DuplicateIndex {
public:
    void Add(const AddressRow& row);
    bool Contains(const AddressRow& row) const;
    bool Empty() const { return names_.empty() && emails_.empty(); }

private:
    std::unordered_set<std::string> names_;
    std::unordered_set<std::string> emails_;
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
