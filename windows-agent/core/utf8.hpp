#pragma once
// UTF-8 is the agent's text everywhere; UTF-16 appears only at Windows calls and in the
// task file. Every invalid byte decodes to U+FFFD on its own, and an unpaired surrogate
// in UTF-16 becomes U+FFFD, so no conversion can fail.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvora::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

// Decodes the character at text[pos] and advances pos past it. An invalid or truncated
// sequence yields U+FFFD and advances by exactly one byte.
char32_t decode(std::string_view text, std::size_t& pos);

void append(std::string& out, char32_t c);

// The text with each invalid byte replaced by U+FFFD.
std::string sanitized(std::string_view text);

std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

} // namespace kelvora::utf8
