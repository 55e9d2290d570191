#pragma once
// Windows' own tools (schtasks.exe, reg.exe), run hidden from the system folder.

#include "core/error.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// The longest one tool run may take, reading its output and waiting for it together. A
// schtasks.exe /Create takes about a second (0.2 s with Wine's own tool warm, 1 s cold);
// sixty is far above any real run, yet ends a tool that hangs while the extension still
// waits for its answer and before the user gives up on a frozen installer window.
inline constexpr std::chrono::seconds toolTimeLimit{60};

// SystemRoot\System32\<tool> when SystemRoot is a drive path, else the system folder that
// Windows reports. Never a relative path, which would be looked for from the current
// folder, where anything may lie; no search of the program path, no test that it exists.
std::string systemExe(std::string_view tool);

// Runs the tool to its end, for at most limit. Exit code 0 is success; anything else, a
// tool that does not start or is ended at the limit included, is a commandError with the
// step and the most specific code the tool gave.
Status command(const std::string& tool, const std::vector<std::string>& arguments,
               std::chrono::milliseconds limit = toolTimeLimit);

} // namespace kelvora
