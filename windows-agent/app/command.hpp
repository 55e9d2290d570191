#pragma once
// Windows' own tools (schtasks.exe, reg.exe), run hidden from the system folder.

#include "core/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// SystemRoot\System32\<tool>. No search of the program path and no fallback: an unset
// SystemRoot leaves a relative path, which then fails to start like any missing tool.
std::string systemExe(std::string_view tool);

// Runs the tool to its end. Exit code 0 is success; anything else, a tool that does not
// start included, is a commandError with the step and the most specific code the tool gave.
Status command(const std::string& tool, const std::vector<std::string>& arguments);

} // namespace kelvora
