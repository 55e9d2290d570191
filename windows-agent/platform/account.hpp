#pragma once
// The account the process runs as.

#include "core/error.hpp"

#include <string>

namespace kelvora::platform {

// The security identifier of the account the process runs as, in its text form.
Result<std::string> currentUserSid();

} // namespace kelvora::platform
