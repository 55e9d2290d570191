#include "app/command.hpp"

#include "core/command_error.hpp"
#include "core/winpath.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"

namespace kelvora {

std::string systemExe(std::string_view tool) {
    const std::string root = platform::environment("SystemRoot");
    if (winpath::isDrivePath(root)) return winpath::join({root, "System32", tool});
    return winpath::join({platform::systemDirectory(), tool});
}

Status command(const std::string& tool, const std::vector<std::string>& arguments,
               std::chrono::milliseconds limit) {
    const auto run = platform::runTool(tool, arguments, limit);
    if (!run) return fail(commandFailure(tool, arguments, "", std::nullopt));
    if (run->timedOut) return fail(commandTimedOut(tool, arguments));
    if (run->exitCode == 0) return {};
    // The output serves only the search for the tool's own error code.
    return fail(commandFailure(tool, arguments, run->output, run->exitCode));
}

} // namespace kelvora
