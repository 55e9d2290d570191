#include "app/host.hpp"

#include "app/schedule.hpp"
#include "app/store.hpp"
#include "core/framing.hpp"
#include "core/messages.hpp"
#include "core/winpath.hpp"
#include "platform/stdio.hpp"

namespace kelvora {

namespace {

Response failure(std::string_view text) {
    Response response;
    response.Error = text;
    return response;
}

// The answer to an action that did not succeed: its text and, for a failed Windows
// tool, the tool's step and code.
Response actionFailure(const Error& error) {
    Response response = failure(error.text);
    response.ErrorCode = error.command ? error.command->Step : "WINDOWS_CONFIG";
    if (error.command) response.SystemCode = error.command->Code;
    return response;
}

Response success(const Config& config) {
    Response response;
    response.OK = true;
    response.Version = messages::version;
    response.Token = config.Token;
    response.Enabled = config.Enabled;
    response.Times = config.Times;
    response.Browser = winpath::lastElement(config.Browser);
    response.Profile = config.Profile;
    return response;
}

Result<Config> act(const Request& request, const Config& config) {
    if (request.Action == "status") return config;
    if (request.Action == "configure") return configure(request, config);
    return fail(std::string(messages::unsupportedAction));
}

Response answer(const std::string& origin, ByteReader& in) {
    // Only the extension this agent was installed for may talk to it; anyone else gets
    // the same answer as an agent that is not installed, and its request stays unread.
    const auto config = loadConfig();
    if (!config || origin != "chrome-extension://" + config->ExtensionID + "/")
        return failure(messages::notInstalled);
    const auto request = readRequest(in);
    if (!request) return failure(messages::invalidMessage);
    const auto outcome = act(*request, *config);
    return outcome ? success(*outcome) : actionFailure(outcome.error());
}

} // namespace

void native(const std::string& origin) {
    platform::StandardInput in;
    platform::StandardOutput out;
    // Nobody is left to tell when the answer cannot be written.
    (void)writeResponse(out, answer(origin, in));
}

} // namespace kelvora
