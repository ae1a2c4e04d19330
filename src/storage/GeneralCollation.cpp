/*
 * Compares and counts UTF-8 text for names and keys. A GeneralCollator holds one ICU collator, set
 * up in the constructor and only read afterwards; Compare answers for two texts directly, while
 * SortKey turns one text into bytes that can be stored or hashed. SameName uses a collator only
 * when a letter outside ASCII is involved.
 */
#include "storage/GeneralCollation.h"

#include <unicode/ucol.h>
#include <unicode/unistr.h>

#include <new>

namespace qv {

GeneralCollator::GeneralCollator() {
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open("", &status);  // root order: the general order for German text
    if (U_FAILURE(status) || collator_ == nullptr) throw std::bad_alloc();
    // Secondary strength stops before the level on which upper and lower case differ. It applies
    // to sort keys as well, which keeps them in step with Compare.
    ucol_setStrength(collator_, UCOL_SECONDARY);
    // Decomposed input (u + combining diaeresis) sorts like the composed letter.
    ucol_setAttribute(collator_, UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
}

// The object is the only owner of the collator; copying is deleted in the header so that it is
// closed just once.
GeneralCollator::~GeneralCollator() { ucol_close(collator_); }

int GeneralCollator::Compare(std::string_view a, std::string_view b) const {
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = ucol_strcollUTF8(collator_, a.data(), static_cast<int32_t>(a.size()),
                                          b.data(), static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return a.compare(b);  // fall back to a total order
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

std::string GeneralCollator::SortKey(std::string_view text) const {
    const icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // A first guess at the size, as the key's length is not known beforehand. If it is too small,
    // ICU reports the size needed, and the loop runs again with exactly that.
    std::string key(static_cast<std::size_t>(s.length()) * 4 + 16, '\0');
    for (;;) {
        const int32_t n = ucol_getSortKey(collator_, s.getBuffer(), s.length(),
                                          reinterpret_cast<uint8_t*>(key.data()),
                                          static_cast<int32_t>(key.size()));
        if (n <= 0) return std::string(text);  // no key: the text itself still tells texts apart
        if (static_cast<std::size_t>(n) <= key.size()) {
            // ICU counts the closing zero byte in n, so n is at least 1 here and the subtraction
            // cannot wrap.
            key.resize(static_cast<std::size_t>(n) - 1);  // without the final zero byte
            return key;
        }
        key.resize(static_cast<std::size_t>(n));
    }
}

bool SameName(std::string_view a, std::string_view b) {
    if (a == b) return true;
    bool ascii = true;
    for (unsigned char c : a) ascii = ascii && c < 0x80;
    for (unsigned char c : b) ascii = ascii && c < 0x80;
    if (ascii) {
        // Different lengths rule out a match only in pure ASCII; a composed and a decomposed ü
        // differ in bytes yet count as equal below.
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
            if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
            if (x != y) return false;
        }
        return true;
    }
    // Opened at the first name that needs it and then kept, as opening a collator is costly.
    static const GeneralCollator collator;
    return collator.Compare(a, b) == 0;
}

size_t CountChars(std::string_view s) {
    size_t n = 0;
    // Counts each byte that does not continue a character: "Müller" has 7 bytes and gives 6.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace qv
