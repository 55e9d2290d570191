#pragma once
// Child processes, always started by their full path (never a search of the program
// path), with their window hidden and only the standard handles given to them.

#include "core/error.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvora::platform {

// Starts program with the arguments, standard handles on the null device, and lets it
// run on its own: the agent neither waits for it nor keeps a handle to it.
Status startDetached(const std::string& program, const std::vector<std::string>& arguments);

struct ToolRun {
    std::string output; // standard output and standard error, in the order they came
    std::uint32_t exitCode = 0;
};

// Runs a tool to its end with standard input on the null device and both output streams
// on one pipe that is read while the tool runs, so any amount of output is taken whole.
// Fails only when the tool cannot be started or waited for.
Result<ToolRun> runTool(const std::string& program, const std::vector<std::string>& arguments);

} // namespace kelvora::platform
