/*
 * Compiles a pattern into a list of tokens and matches it against case-folded text without
 * backtracking. The constructor folds literals and list members, and Matches folds the text in the
 * same way, so that plain code point comparison is enough afterwards. Matches carries the set of
 * reachable text positions from token to token; the text matches when its end is reachable after
 * the last one. Class tokens hold no members themselves but point to runs in the shared ranges_
 * and multi_.
 */
#include "storage/file/PatternMatcher.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace qv {

namespace {

// Decodes UTF-8 into code points; invalid bytes become U+FFFD.
std::u32string Decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    int32_t i = 0;
    const auto n = static_cast<int32_t>(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        // U8_NEXT sets c negative for malformed bytes and still moves i forward, so the loop ends
        // on any input.
        out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return out;
}

std::u32string FoldCodePoint(char32_t cp) {
    // A code point above U+FFFF takes two UTF-16 units, hence room for two.
    UChar in[2];
    int32_t len = 0;
    U16_APPEND_UNSAFE(in, len, static_cast<UChar32>(cp));
    UChar out[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strFoldCase(out, 8, in, len, U_FOLD_CASE_DEFAULT, &status);
    std::u32string result;
    if (U_FAILURE(status)) {
        result.push_back(
            static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT)));
        return result;
    }
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U16_NEXT(out, i, n, c);
        result.push_back(static_cast<char32_t>(c));
    }
    return result;
}

// Gives exactly one code point, as the end of a range needs; full folding could give several.
char32_t SimpleFold(char32_t cp) {
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
}

}  // namespace

namespace {

// Folded forms of the code points below U+0800 (Latin, Greek, Cyrillic, ...): one code point,
// or 0 where folding gives several (ß -> ss). Built once; spares ICU calls for most letters.
const std::array<char32_t, 0x800>& SmallFoldTable() {
    static const std::array<char32_t, 0x800> table = [] {
        std::array<char32_t, 0x800> t{};
        for (char32_t cp = 0; cp < 0x800; ++cp) {
            std::u32string f = FoldCodePoint(cp);
            // The 0 sends FoldText to FoldCodePoint. It cannot be confused with a folded U+0000,
            // since FoldText handles ASCII before it looks at the table.
            t[cp] = f.size() == 1 ? f[0] : 0;
        }
        return t;
    }();
    return table;
}

}  // namespace

void FoldText(std::string_view s, std::u32string& out) {
    out.clear();
    const auto& table = SmallFoldTable();
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const auto n = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < n) {
        const uint8_t b = p[i];
        if (b < 0x80) {
            // ASCII needs neither decoding nor the table: 'A' is 65 and becomes 97, 'a'.
            out.push_back(static_cast<char32_t>(b >= 'A' && b <= 'Z' ? b + 32 : b));
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(p, i, n, c);
        const char32_t cp = c < 0 ? 0xFFFD : static_cast<char32_t>(c);
        if (cp < 0x800 && table[cp] != 0) {
            out.push_back(table[cp]);
        } else {
            out += FoldCodePoint(cp);  // rare: expanding or beyond the table
        }
    }
}

PatternMatcher::PatternMatcher(std::string_view pattern) : source_(pattern) {
    // The pattern is decoded but not folded as a whole, because operators and the ends of ranges
    // must be recognised as written; folding follows piece by piece.
    const std::u32string p = Decode(pattern);
    size_t i = 0;
    while (i < p.size()) {
        char32_t c = p[i];
        if (c == U'*') {
            // A run of stars matches the same as one star, so "a**b" gives three tokens and not
            // four.
            if (tokens_.empty() || tokens_.back().kind != Kind::Star)
                tokens_.push_back({Kind::Star});
            ++i;
        } else if (c == U'?') {
            tokens_.push_back({Kind::AnyOne});
            ++i;
        } else if (c == U'#') {
            tokens_.push_back({Kind::Digit});
            ++i;
        } else if (c == U'[') {
            // The first "]" closes the list, wherever it stands. Between the brackets *, ? and #
            // are ordinary members, so "[*]" matches a star.
            size_t close = p.find(U']', i + 1);
            if (close == std::u32string::npos) {  // unclosed: the bracket stands for itself
                AddLiteral(c);
                ++i;
                continue;
            }
            size_t j = i + 1;
            Token t{Kind::Class};
            if (j < close && p[j] == U'!') {
                t.negated = true;
                ++j;
            }
            // "[!]" does not end here: it becomes a negated class without members, which matches
            // any one letter.
            if (j == close && !t.negated) {  // "[]" matches the empty text
                tokens_.push_back({Kind::Nothing});
                i = close + 1;
                continue;
            }
            // The members of this list are appended from here on, so the two start positions and
            // the counts taken after the loop mark its own runs.
            t.firstRange = ranges_.size();
            t.firstMulti = multi_.size();
            while (j < close) {
                char32_t a = p[j];
                // "a-z" is a range; a "-" first or last in the list stands for itself.
                if (j + 2 < close && p[j + 1] == U'-') {
                    // Both ends are folded before they are put in order, so "[Z-A]" is stored as a
                    // to z. In "[a-]" the test above fails for "a" (1 + 2 is not below 3), and "a"
                    // and "-" become single members.
                    char32_t lo = SimpleFold(a), hi = SimpleFold(p[j + 2]);
                    if (lo > hi) std::swap(lo, hi);
                    ranges_.emplace_back(lo, hi);
                    j += 3;
                    continue;
                }
                std::u32string f = FoldCodePoint(a);
                if (f.size() == 1) {
                    ranges_.emplace_back(f[0], f[0]);
                } else {
                    multi_.push_back(f);
                }
                ++j;
            }
            t.rangeCount = ranges_.size() - t.firstRange;
            t.multiCount = multi_.size() - t.firstMulti;
            tokens_.push_back(t);
            i = close + 1;
        } else {
            AddLiteral(c);
            ++i;
        }
    }
}

void PatternMatcher::AddLiteral(char32_t cp) {
    // One character may give several tokens: ß becomes two literals s, which is also what FoldText
    // makes of it in the text.
    for (char32_t f : FoldCodePoint(cp)) tokens_.push_back({Kind::Literal, f});
}

bool PatternMatcher::InClass(const Token& t, char32_t c) const {
    for (size_t k = t.firstRange; k < t.firstRange + t.rangeCount; ++k) {
        if (c >= ranges_[k].first && c <= ranges_[k].second) return true;
    }
    return false;
}

// For the pattern "a*c" and the text "abbc" the reachable positions go from {0} to {1} after "a",
// to {1, 2, 3, 4} after the star and to {4} after "c". 4 is the length of the text, so it matches.
bool PatternMatcher::Matches(std::string_view text) {
    FoldText(text, text_);
    const size_t n = text_.size();
    // cur_[i]: the tokens so far can match the first i letters of the text.
    cur_.assign(n + 1, 0);
    cur_[0] = 1;
    for (const Token& t : tokens_) {
        next_.assign(n + 1, 0);
        bool any = false;
        switch (t.kind) {
            case Kind::Star: {
                // A star may take nothing or any run, so every position from the lowest reachable
                // one onwards becomes reachable.
                size_t k = 0;
                while (k <= n && !cur_[k]) ++k;
                for (; k <= n; ++k) next_[k] = 1, any = true;
                break;
            }
            case Kind::Nothing:
                next_ = cur_;
                any = true;
                break;
            default:
                for (size_t k = 0; k < n; ++k) {
                    if (!cur_[k]) continue;
                    const char32_t c = text_[k];
                    bool one = false;
                    switch (t.kind) {
                        case Kind::Literal:
                            one = c == t.cp;
                            break;
                        case Kind::AnyOne:
                            one = true;
                            break;
                        case Kind::Digit:
                            one = c >= U'0' && c <= U'9';
                            break;
                        case Kind::Class: {
                            one = InClass(t, c);
                            bool multi = false;
                            for (size_t m = t.firstMulti; m < t.firstMulti + t.multiCount; ++m) {
                                const std::u32string& s = multi_[m];
                                // Near the end of the text compare sees a shorter piece, which is
                                // not equal, so k + s.size() never passes n.
                                if (text_.compare(k, s.size(), s) == 0) {
                                    if (t.negated) {
                                        multi = true;
                                    } else {
                                        // The member uses up all its letters at once: ß in a list
                                        // moves from k to k + 2 over "ss".
                                        next_[k + s.size()] = 1;
                                        any = true;
                                    }
                                }
                            }
                            // A negated list takes one letter, and only where neither a range
                            // holds it nor a member of several letters begins.
                            if (t.negated) one = !one && !multi;
                            break;
                        }
                        default:
                            break;
                    }
                    if (one) next_[k + 1] = 1, any = true;
                }
        }
        // With no position reachable no later token can make one, so the rest of the pattern is
        // not tried.
        if (!any) return false;
        cur_.swap(next_);
    }
    return cur_[n] != 0;
}

}  // namespace qv
