// One host request with a body of the size given, for callgrind:
//   valgrind --tool=callgrind --toggle-collect='measuredRequest*' host_request_once 8192
// counts the instructions of exactly that request. A first request before it warms the
// allocator, as the many small allocations of a real run's start-up would have. The
// answer must be a success, or the count would be that of a shorter path.

#include "host_request.hpp"

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((noinline)) std::string
measuredRequest(const std::string& config, const std::string& origin, const std::string& frame) {
    return kelvora::bench::hostRequest(config, origin, frame);
}

} // namespace

int main(int argc, char** argv) {
    const long size = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
    if (size < 96 || size > 8192) {
        std::fprintf(stderr, "usage: host_request_once BODY_BYTES (96 to 8192)\n");
        return 2;
    }
    const std::string config = kelvora::bench::installedConfig();
    const std::string origin = kelvora::bench::installedOrigin();
    const std::string frame = kelvora::bench::configureFrame(static_cast<std::size_t>(size));
    const std::string warm = kelvora::bench::hostRequest(config, origin, frame);
    const std::string answer = measuredRequest(config, origin, frame);
    if (answer != warm || !kelvora::bench::answeredOk(answer)) {
        std::fprintf(stderr, "the request was not answered with success: %s\n",
                     answer.size() > 4 ? answer.c_str() + 4 : "");
        return 1;
    }
    return 0;
}
