#include "app/wake.hpp"

#include "app/store.hpp"
#include "core/agent_folder.hpp"
#include "core/messages.hpp"
#include "core/wake_args.hpp"
#include "core/winpath.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace kelvora {

Status wake(const Config& config) {
    if (!config.Enabled) return {};
    // A missing browser is the likeliest fault after an uninstall or a move, so it is
    // reported before anything else about the record.
    if (!platform::queryPath(config.Browser)) return fail(std::string(messages::browserNotFound));
    const auto args = wakeArgs(config);
    if (!args) return std::unexpected(args.error());
    if (!platform::startDetached(config.Browser, *args))
        return fail(std::string(messages::browserNotStarted));
    return {};
}

void wakeRun() {
    const auto config = loadConfig();
    const Status outcome = config ? wake(*config) : std::unexpected(config.error());
    if (outcome) return;
    // Nothing more can be done when the folder is gone or the write fails.
    (void)platform::writeFile(winpath::join({installDir(), lastErrorFileName}),
                              outcome.error().text);
}

} // namespace kelvora
