// The search's pattern matcher: the first line of the input is the pattern, the rest texts.
#include <cstdint>
#include <string_view>

#include "storage/file/PatternMatcher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto cut = input.find('\n');
    const std::string_view pattern = input.substr(0, cut);
    qv::PatternMatcher matcher(pattern);
    if (cut == std::string_view::npos) {
        matcher.Matches(pattern);
        return 0;
    }
    std::string_view rest = input.substr(cut + 1);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        matcher.Matches(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    // A star alone matches every text.
    qv::PatternMatcher star("*");
    if (!star.Matches(input)) __builtin_trap();
    return 0;
}
