#pragma once
// The running executable's own path, and the comparison Windows itself makes of paths.

#include "core/error.hpp"

#include <string>

namespace kelvora::platform {

// The full path of the running executable, as Windows reports it for the process's own
// module, however long it is.
Result<std::string> executablePath();

// Whether the two texts are the same without regard to letter case, as the file system
// compares names (ordinal, each character's case mapped on its own).
bool equalIgnoringCase(const std::string& a, const std::string& b);

} // namespace kelvora::platform
