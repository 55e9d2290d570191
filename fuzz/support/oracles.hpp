#pragma once
// Plain, separate readings of rules the agent implements, to check it against. Written
// for clarity, not speed, and sharing no code with the agent.

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace kelvora::fuzz {

// 32 letters from a to p.
inline bool extensionId(std::string_view s) {
    return s.size() == 32 && s.find_first_not_of("abcdefghijklmnop") == std::string_view::npos;
}

// A drive letter, a colon and a separator, or two leading separators; either slash counts.
inline bool absoluteExtensionFolder(std::string_view path) {
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
    return path.size() >= 3 && letter(path[0]) && path[1] == ':' && separator(path[2]);
}

// The name, lower-cased with full Unicode lower casing, contains "kelvora". ICU does the
// lower casing (root locale, so no language's special rules), from its own reading of
// the UTF-8: whatever the agent believes about which characters fold onto ASCII letters
// is checked against the Unicode tables themselves. Both readings put U+FFFD in place of
// bad bytes without swallowing a following ASCII byte, so they agree on what can match.
inline bool namesKelvora(std::string_view name) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    text.toLower(icu::Locale::getRoot());
    std::string folded;
    text.toUTF8String(folded);
    return folded.find("kelvora") != std::string::npos;
}

} // namespace kelvora::fuzz
