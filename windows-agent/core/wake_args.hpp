#pragma once

#include "core/config.hpp"

#include <string>
#include <vector>

namespace kelvora {

// The browser's four arguments for a wake: the profile, a new minimized window, and the
// wake page with the token in its fragment. Fails when the record is invalid or has no
// well-formed token.
Result<std::vector<std::string>> wakeArgs(const Config& config);

} // namespace kelvora
