#pragma once
// The one request of a host run, from the origin the browser names and the frame on
// standard input to the answer. The saved configuration and the schedule change come from
// outside, so that the run itself and the request benchmark go through this same flow.

#include "core/config.hpp"
#include "core/framing.hpp"

#include <string_view>

namespace kelvora {

class HostOperations {
public:
    // The configuration as saved, valid whenever there is no error.
    virtual Result<Config> loadConfig() = 0;
    // Turns the schedule on or off as the request asks; gives the configuration as it then
    // stands saved.
    virtual Result<Config> configure(const Request& request, const Config& current) = 0;

protected:
    ~HostOperations() = default;
};

// Only the extension the agent is installed for is served: for any other origin, or with
// no usable configuration, the answer is that of an agent not installed, and the request
// stays unread. Then "status" reports and "configure" acts; every outcome is one answer.
Response answerRequest(std::string_view origin, ByteReader& in, HostOperations& operations);

} // namespace kelvora
