#pragma once
// The current user's account and the system's cryptographic random source.

#include "core/error.hpp"

#include <string>

namespace kelvora::platform {

// The security identifier of the account the process runs as, in its text form.
Result<std::string> currentUserSid();

// n bytes from the system's cryptographically secure generator.
Result<std::string> randomBytes(std::size_t n);

} // namespace kelvora::platform
