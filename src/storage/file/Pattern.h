// The pattern match of "enthält": * any run, ? any one character, # any one digit,
// [list] / [!list] / ranges a-z one character of (or not of) the list; letter case ignored
// (ICU case folding, umlauts included). Registered as an SQL function on every connection.
#pragma once

#include <string>

namespace qv {

// SQL name of the function: qv_match(value, pattern) -> 1/0, NULL when value is NULL.
inline constexpr const char* kPatternFunction = "qv_match";

// Both texts UTF-8. An unclosed "[" stands for itself.
bool MatchesPattern(const std::string& text, const std::string& pattern);

}  // namespace qv
