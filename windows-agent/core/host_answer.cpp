#include "core/host_answer.hpp"

#include "core/version.hpp"
#include "core/winpath.hpp"

namespace kelvora {

Response failureResponse(std::string_view text) {
    Response response;
    response.Error = text;
    return response;
}

Response actionFailure(const Error& error) {
    Response response = failureResponse(error.text);
    response.ErrorCode = error.command ? error.command->Step : "WINDOWS_CONFIG";
    if (error.command) response.SystemCode = error.command->Code;
    return response;
}

Response successResponse(const Config& config) {
    Response response;
    response.OK = true;
    response.Version = version;
    response.Token = config.Token;
    response.Enabled = config.Enabled;
    response.Times = config.Times;
    response.Browser = winpath::lastElement(config.Browser);
    response.Profile = config.Profile;
    return response;
}

} // namespace kelvora
