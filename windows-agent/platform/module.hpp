#pragma once
// The running executable's own path.

#include "core/error.hpp"

#include <string>

namespace kelvora::platform {

// The full path of the running executable, as Windows reports it for the process's own
// module, however long it is.
Result<std::string> executablePath();

} // namespace kelvora::platform
