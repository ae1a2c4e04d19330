// The compiled form of an "enthält" pattern. No SQLite here, so that the loadable extension
// for the command-line tool can share it. Not thread-safe: Matches reuses its buffers.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class PatternMatcher {
public:
    explicit PatternMatcher(std::string_view pattern);

    // Whole-text match, letter case ignored.
    bool Matches(std::string_view text);
    const std::string& Source() const { return source_; }

private:
    enum class Kind { Literal, AnyOne, Digit, Star, Class, Nothing };
    struct Token {
        Kind kind;
        char32_t cp = 0;
        bool negated = false;
        size_t firstRange = 0, rangeCount = 0;  // into ranges_
        size_t firstMulti = 0, multiCount = 0;  // into multi_
    };

    void AddLiteral(char32_t cp);
    bool InClass(const Token& t, char32_t c) const;

    std::string source_;
    std::vector<Token> tokens_;
    std::vector<std::pair<char32_t, char32_t>> ranges_;
    std::vector<std::u32string> multi_;  // list members that fold to several letters (ß -> ss)

    // Scratch, kept between calls so that matching row after row does not allocate.
    std::u32string text_;
    std::vector<unsigned char> cur_, next_;
};

// Full case folding of a UTF-8 text into code points (ß -> ss, Ä -> ä); invalid bytes become
// U+FFFD.
void FoldText(std::string_view utf8, std::u32string& out);

}  // namespace qv
