#include "core/patterns.hpp"

#include "core/ascii.hpp"

#include <algorithm>

namespace kelvora::patterns {

namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, ascii::isDigit);
}

bool urlSafeBase64(char c) {
    return ascii::isLetter(c) || ascii::isDigit(c) || c == '_' || c == '-';
}

} // namespace

bool extensionId(std::string_view text) {
    return text.size() == 32 &&
           std::ranges::all_of(text, [](char c) { return c >= 'a' && c <= 'p'; });
}

bool profile(std::string_view text) {
    constexpr std::string_view numbered = "Profile ";
    if (text == "Default") return true;
    return text.starts_with(numbered) && allDigits(text.substr(numbered.size()));
}

bool timeOfDay(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
    const auto two = [&](std::size_t at, char firstMax, char secondMax) {
        return ascii::isDigit(text[at]) && ascii::isDigit(text[at + 1]) && text[at] <= firstMax &&
               text[at + 1] <= secondMax;
    };
    const bool hour = text[0] == '2' ? two(0, '2', '3') : two(0, '1', '9');
    return hour && two(3, '5', '9') && two(6, '5', '9');
}

bool sid(std::string_view text) {
    constexpr std::string_view prefix = "S-1-";
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    // The first number, then one or more groups of a hyphen and a number.
    std::size_t groups = 0;
    for (std::size_t start = 0;; ++groups) {
        const std::size_t hyphen = text.find('-', start);
        if (!allDigits(text.substr(start, hyphen - start))) return false;
        if (hyphen == std::string_view::npos) break;
        start = hyphen + 1;
    }
    return groups >= 1;
}

bool wakeToken(std::string_view text) {
    return text.size() == 43 && std::ranges::all_of(text, urlSafeBase64);
}

} // namespace kelvora::patterns
