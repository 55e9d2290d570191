#pragma once
// The system's cryptographically secure random source.

#include "core/error.hpp"

#include <cstddef>
#include <string>

namespace kelvora::platform {

// n bytes from the system's cryptographically secure generator.
Result<std::string> randomBytes(std::size_t n);

} // namespace kelvora::platform
