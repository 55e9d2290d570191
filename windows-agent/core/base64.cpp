#include "core/base64.hpp"

#include <algorithm>
#include <cstdint>

namespace kelvora {

std::string base64url(std::string_view bytes) {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    const auto byte = [&](std::size_t i) -> std::uint32_t {
        return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
    };
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        // n input bytes carry 8n bits: n + 1 characters of six bits hold them all.
        const std::size_t chars = std::min<std::size_t>(bytes.size() - i, 3) + 1;
        for (std::size_t k = 0; k < chars; ++k)
            out.push_back(alphabet[group >> (18 - 6 * k) & 0x3F]);
    }
    return out;
}

} // namespace kelvora
