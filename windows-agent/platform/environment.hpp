#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvora::platform {

// The variable's current value; empty when it is unset. Read afresh on every call.
std::string environment(std::string_view name);

// Windows' system folder (System32) as Windows itself reports it, whatever the
// environment says; empty in the unlikely case that it cannot be had.
std::string systemDirectory();

// The process's own command line split by the Windows rules; element 0 is the program.
std::vector<std::string> commandLineArguments();

} // namespace kelvora::platform
