#pragma once
// Child processes, always started by their full path (never a search of the program
// path) with their window hidden.

#include "core/error.hpp"

#include <string>
#include <vector>

namespace kelvora::platform {

// Starts program with the arguments, standard handles on the null device, and lets it
// run on its own: the agent neither waits for it nor keeps a handle to it.
Status startDetached(const std::string& program, const std::vector<std::string>& arguments);

} // namespace kelvora::platform
