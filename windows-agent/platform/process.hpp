#pragma once
// Child processes, always started by their full path (never a search of the program
// path), with their window hidden and only the standard handles given to them.

#include "core/error.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kelvora::platform {

// Starts program with the arguments, standard handles on the null device, and lets it
// run on its own: the agent neither waits for it nor keeps a handle to it. The program
// runs at normal priority (class, I/O and memory) whatever the agent was started at, and
// the agent is put back at normal for the rest of its run too.
Status startDetached(const std::string& program, const std::vector<std::string>& arguments);

struct ToolRun {
    std::string output; // standard output and standard error, in the order they came
    std::uint32_t exitCode = 0;
    // Ended by the agent at the time limit, with whatever it had started; the exit code
    // then says nothing.
    bool timedOut = false;
};

// Runs a tool to its end, or to the limit, which bounds the whole run: reading its output
// and waiting for it. Standard input is the null device; both output streams go into one
// pipe that is read while the tool runs, so any amount of output is taken whole. The tool
// has no console window and runs in the system folder, in a job of its own where Windows
// allows one, so that ending it ends all it started; whatever it leaves running is ended
// when the run returns, and cannot hold the run by keeping the pipe open. Fails only when
// the tool cannot be started or waited for.
Result<ToolRun> runTool(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds limit);

} // namespace kelvora::platform
