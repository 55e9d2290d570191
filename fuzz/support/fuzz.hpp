#pragma once
// What the fuzz targets share: a property check that ends the run with a message (libFuzzer
// then keeps the input as a crash), the input cut into fields, and in-memory byte streams.

#include "core/framing.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? void() : ::kelvora::fuzz::propertyFailed(#condition, __FILE__, __LINE__))

namespace kelvora::fuzz {

[[noreturn]] inline void propertyFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
    std::abort();
}

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every NUL byte: targets that take several texts read them this way, so
// the seeds stay readable and a mutation can move bytes from one text to the next. A
// command line or a path holds no NUL anyway.
inline std::vector<std::string_view> fields(std::string_view input) {
    std::vector<std::string_view> out;
    for (;;) {
        const std::size_t end = input.find('\0');
        out.push_back(input.substr(0, end));
        if (end == std::string_view::npos) return out;
        input.remove_prefix(end + 1);
    }
}

} // namespace kelvora::fuzz
