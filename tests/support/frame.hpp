#pragma once
// Native-messaging frames as the browser writes them, for every test, fuzz target and
// benchmark that needs one: a 4-byte little-endian length, then the body.

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvora::test {

inline std::string le32(std::uint32_t n) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(n >> (8 * i) & 0xFF));
    return bytes;
}

inline std::string frame(std::string_view body) {
    return le32(static_cast<std::uint32_t>(body.size())) + std::string(body);
}

// The length a frame's first four bytes declare.
inline std::uint32_t declaredLength(std::string_view stream) {
    std::uint32_t n = 0;
    for (std::size_t i = 4; i-- > 0;) n = n << 8 | static_cast<unsigned char>(stream[i]);
    return n;
}

} // namespace kelvora::test
