// The general, case-insensitive sort order of text keys (ICU, secondary strength): letter case
// is ignored, accents are not (Muller < Müller < Mullerz, Müller = MÜLLER). No SQLite here,
// so that the loadable extension for the command-line tool can share it.
#pragma once

#include <string>
#include <string_view>

struct UCollator;

namespace qv {

class GeneralCollator {
public:
    GeneralCollator();
    ~GeneralCollator();
    GeneralCollator(const GeneralCollator&) = delete;
    GeneralCollator& operator=(const GeneralCollator&) = delete;

    // <0, 0, >0 like strcmp; both texts UTF-8.
    int Compare(std::string_view a, std::string_view b) const;
    // Bytes that compare (as bytes) like the text in this order: equal exactly for texts that
    // Compare finds equal. For keys of hash tables.
    std::string SortKey(std::string_view text) const;

private:
    UCollator* collator_;
};

// Names of tables, columns and indexes compared without regard to letter case.
bool SameName(std::string_view a, std::string_view b);
// Characters (code points) of a UTF-8 text, counted as SQLite's length() does.
size_t CountChars(std::string_view utf8);

}  // namespace qv
