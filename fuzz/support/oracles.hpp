#pragma once
// Plain, separate readings of rules the agent implements, to check it against. Written
// for clarity, not speed, and sharing no code with the agent.

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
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

// Windows paths, read as Windows documents them. Both slashes separate elements.
inline bool separator(char c) {
    return c == '\\' || c == '/';
}

// Where the element that starts at `from` ends: at the next separator, or at the end.
inline std::size_t elementEnd(std::string_view path, std::size_t from) {
    std::size_t at = std::min(from, path.size());
    while (at < path.size() && !separator(path[at])) ++at;
    return at;
}

// The volume that begins the path, as a length:
// - a drive: any character and a colon ("C:");
// - a device path: two separators, "." or "?", a separator and the device's name
//   ("\\.\pipe", "\\?\C:"); for the device UNC, also the server and the share
//   ("\\?\UNC\server\share");
// - a native device path: a separator, "??", a separator and the name ("\??\C:");
// - a network path: two separators, the server and the share ("\\server\share").
// A path of only the prefix ("\\.", "\??") is all volume. Letters compare in any case.
inline std::size_t volumeLength(std::string_view path) {
    const auto at = [&](std::size_t i) { return i < path.size() ? path[i] : '\0'; };
    const auto endsElement = [&](std::size_t i) { return i >= path.size() || separator(path[i]); };
    // The server and the share from `from` on: two elements.
    const auto serverAndShare = [&](std::size_t from) {
        return elementEnd(path, std::min(elementEnd(path, from) + 1, path.size()));
    };
    if (path.size() >= 2 && path[1] == ':') return 2;
    const bool twoSeparators = separator(at(0)) && separator(at(1));
    if (twoSeparators && (at(2) == '.' || at(2) == '?') && endsElement(3)) {
        const bool unc = (at(4) == 'U' || at(4) == 'u') && (at(5) == 'N' || at(5) == 'n') &&
                         (at(6) == 'C' || at(6) == 'c') && endsElement(7);
        return unc ? serverAndShare(8) : elementEnd(path, 4);
    }
    if (separator(at(0)) && at(1) == '?' && at(2) == '?' && endsElement(3))
        return elementEnd(path, 4);
    if (twoSeparators) return serverAndShare(2);
    return 0;
}

// The last element: trailing separators dropped, then the volume, then everything up to
// the last separator. Empty when nothing is left.
inline std::string_view lastElement(std::string_view path) {
    while (!path.empty() && separator(path.back())) path.remove_suffix(1);
    path.remove_prefix(volumeLength(path));
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// An absolute path: a drive path (one character, a colon, a separator); any path whose
// first two characters are separators; a native device path (a separator, "??", a
// separator, then a volume name, which is not empty, and a separator).
inline bool absolutePath(std::string_view path) {
    if (path.size() >= 3 && path[1] == ':' && separator(path[2])) return true;
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return true;
    if (path.size() < 4 || !separator(path[0]) || path.substr(1, 2) != "??" || !separator(path[3]))
        return false;
    const std::size_t name = elementEnd(path, 4);
    return name > 4 && name < path.size();
}

// The text lower-cased with full Unicode lower casing. ICU does it (root locale, so no
// language's special rules), from its own reading of the UTF-8: whatever the agent
// believes about which characters fold onto ASCII letters is checked against the Unicode
// tables themselves. Both readings put U+FFFD in place of bad bytes without swallowing a
// following ASCII byte, so they agree on what can match.
inline std::string lowerCase(std::string_view text) {
    icu::UnicodeString units = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    units.toLower(icu::Locale::getRoot());
    std::string folded;
    units.toUTF8String(folded);
    return folded;
}

// The name, lower-cased with full Unicode lower casing, contains "kelvora".
inline bool namesKelvora(std::string_view name) {
    return lowerCase(name).find("kelvora") != std::string::npos;
}

} // namespace kelvora::fuzz
