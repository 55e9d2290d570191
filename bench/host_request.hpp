#pragma once
// The part of a host run that happens in core, from the bytes of config.json and of the
// framed request to the bytes of the framed answer: the configuration decoded and
// validated, the frame read and decoded, the origin checked, a configure's times
// validated, the answer encoded and written. The file, pipe and Task Scheduler work
// around it is left out: this is what the agent's own code costs per request.

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvora::bench {

// A valid config.json, as the installer writes it.
std::string installedConfig();
// The origin that config belongs to.
std::string installedOrigin();

// A framed configure request whose body is exactly `bodyBytes` long (at least 96): the
// extension's members, then an unknown member whose text fills the rest, which the agent
// reads past.
std::string configureFrame(std::size_t bodyBytes);

// Answers the one request in `frame` and gives the framed answer.
std::string hostRequest(std::string_view configText, std::string_view origin,
                        std::string_view frame);

// Whether a framed answer is a success: a benchmark of a request that fails measures a
// shorter path than the one it names.
bool answeredOk(std::string_view framedAnswer);

} // namespace kelvora::bench
