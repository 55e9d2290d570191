#pragma once
// Plain, separate readings of rules the agent implements, to check it against. Written
// for clarity, not speed, and sharing no code with the agent.

#include <string_view>

namespace kelvora::fuzz {

// 32 letters from a to p.
inline bool extensionId(std::string_view s) {
    return s.size() == 32 && s.find_first_not_of("abcdefghijklmnop") == std::string_view::npos;
}

} // namespace kelvora::fuzz
