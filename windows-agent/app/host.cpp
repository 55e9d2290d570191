#include "app/host.hpp"

#include "app/schedule.hpp"
#include "app/store.hpp"
#include "core/framing.hpp"
#include "core/host_answer.hpp"
#include "core/messages.hpp"
#include "platform/stdio.hpp"

namespace kelvora {

namespace {

Result<Config> act(const Request& request, const Config& config) {
    if (request.Action == "status") return config;
    if (request.Action == "configure") return configure(request, config);
    return fail(std::string(messages::unsupportedAction));
}

Response answer(const std::string& origin, ByteReader& in) {
    // Only the extension this agent was installed for may talk to it; anyone else gets
    // the same answer as an agent that is not installed, and its request stays unread.
    const auto config = loadConfig();
    if (!config || origin != expectedOrigin(config->ExtensionID))
        return failureResponse(messages::notInstalled);
    const auto request = readRequest(in);
    if (!request) return failureResponse(messages::invalidMessage);
    const auto outcome = act(*request, *config);
    return outcome ? successResponse(*outcome) : actionFailure(outcome.error());
}

} // namespace

void native(const std::string& origin) {
    platform::StandardInput in;
    platform::StandardOutput out;
    // Nobody is left to tell when the answer cannot be written.
    (void)writeResponse(out, answer(origin, in));
}

} // namespace kelvora
