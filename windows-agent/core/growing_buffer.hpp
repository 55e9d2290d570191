#pragma once
// Windows calls that fill a caller's buffer are made with a buffer that grows until the
// text fits, within a bound. GetModuleFileNameW (platform/module.cpp) tells that the buffer
// was too small only by filling it completely; GetFullPathNameW (platform/replace.cpp) and
// GetEnvironmentVariableW (platform/environment.cpp) tell the size they need, which their
// callers give back here as "filled". Kept here, apart from the calls, because Wine cannot
// show the growing for the first two: it starts no program from a path longer than
// MAX_PATH, their first buffer.

#include "core/error.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace kelvora {

// The whole text of the call `fill(buffer, size) -> Result<std::size_t>`, which writes
// into `size` units and gives the units written, or `size` when the text did not fit.
// Made with `first` units, then twice as many each time; nothing when the text does not
// fit once the buffer has reached `longest`. A failed call's error comes back as it is.
template <class Char, class Fill>
Result<std::optional<std::basic_string<Char>>> growingRead(std::size_t first, std::size_t longest,
                                                           Fill fill) {
    std::basic_string<Char> text(first, Char{});
    for (;;) {
        const Result<std::size_t> written = fill(text.data(), text.size());
        if (!written) return std::unexpected(written.error());
        if (*written < text.size()) {
            text.resize(*written);
            return text;
        }
        if (text.size() >= longest) return std::optional<std::basic_string<Char>>();
        text.resize(text.size() * 2);
    }
}

} // namespace kelvora
