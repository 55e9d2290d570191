#pragma once
// Plain, separate readings of rules the agent implements, to check it against. Written
// for clarity, not speed, and sharing no code with the agent beyond the UTF-8 decoder.

#include "core/utf8.hpp"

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

// The name, lower-cased, contains "kelvora". Among all of Unicode only the ASCII capitals
// and U+212A KELVIN SIGN lower-case onto the letters of the word (U+0130, the one capital
// whose lower case is two characters, gives "i" and a combining dot), so each character
// is written as the ASCII letter it lower-cases onto, or as a byte no letter can match.
inline bool namesKelvora(std::string_view name) {
    std::string folded;
    for (std::size_t pos = 0; pos < name.size();) {
        const char32_t c = utf8::decode(name, pos);
        if (c >= 'A' && c <= 'Z')
            folded += static_cast<char>(c - 'A' + 'a');
        else if (c == 0x212A)
            folded += 'k';
        else if (c < 0x80)
            folded += static_cast<char>(c);
        else
            folded += '\x80';
    }
    return folded.find("kelvora") != std::string::npos;
}

} // namespace kelvora::fuzz
