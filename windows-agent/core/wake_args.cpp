#include "core/wake_args.hpp"

#include "core/messages.hpp"
#include "core/origin.hpp"
#include "core/patterns.hpp"

namespace kelvora {

Result<std::vector<std::string>> wakeArgs(const Config& config) {
    if (auto valid = validate(config); !valid) return std::unexpected(valid.error());
    if (!patterns::wakeToken(config.Token)) return fail(std::string(messages::notConnected));
    // Validation and the token test admit only characters that need no escaping here.
    return std::vector<std::string>{
        "--profile-directory=" + config.Profile,
        "--new-window",
        "--start-minimized",
        expectedOrigin(config.ExtensionID) + "windows-wake.html#wake=" + config.Token,
    };
}

} // namespace kelvora
