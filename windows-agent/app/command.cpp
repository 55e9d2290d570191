#include "app/command.hpp"

#include "core/command_error.hpp"
#include "core/winpath.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"

namespace kelvora {

std::string systemExe(std::string_view tool) {
    return winpath::join({platform::environment("SystemRoot"), "System32", tool});
}

Status command(const std::string& tool, const std::vector<std::string>& arguments) {
    const auto run = platform::runTool(tool, arguments);
    if (run && run->exitCode == 0) return {};
    // The output serves only the search for the tool's own error code.
    if (!run) return fail(commandFailure(tool, arguments, "", std::nullopt));
    return fail(commandFailure(tool, arguments, run->output, run->exitCode));
}

} // namespace kelvora
