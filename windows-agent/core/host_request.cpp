#include "core/host_request.hpp"

#include "core/host_answer.hpp"
#include "core/messages.hpp"

namespace kelvora {

namespace {

Result<Config> act(const Request& request, const Config& config, HostOperations& operations) {
    if (request.Action == "status") return config;
    if (request.Action == "configure") return operations.configure(request, config);
    return fail(std::string(messages::unsupportedAction));
}

} // namespace

Response answerRequest(std::string_view origin, ByteReader& in, HostOperations& operations) {
    const auto config = operations.loadConfig();
    if (!config || origin != expectedOrigin(config->ExtensionID))
        return failureResponse(messages::notInstalled);
    const auto request = readRequest(in);
    if (!request) return failureResponse(messages::invalidMessage);
    const auto outcome = act(*request, *config, operations);
    return outcome ? successResponse(*outcome) : actionFailure(outcome.error());
}

} // namespace kelvora
