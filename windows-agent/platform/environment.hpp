#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvora::platform {

// The variable's current value; empty when it is unset. Read afresh on every call.
std::string environment(std::string_view name);

// The process's own command line split by the Windows rules; element 0 is the program.
std::vector<std::string> commandLineArguments();

} // namespace kelvora::platform
