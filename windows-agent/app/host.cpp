#include "app/host.hpp"

#include "app/schedule.hpp"
#include "app/store.hpp"
#include "core/host_request.hpp"
#include "platform/stdio.hpp"

namespace kelvora {

namespace {

// The real store and the real schedule.
class Installed final : public HostOperations {
public:
    Result<Config> loadConfig() override { return kelvora::loadConfig(); }
    Result<Config> configure(const Request& request, const Config& current) override {
        return kelvora::configure(request, current);
    }
};

} // namespace

void native(const std::string& origin) {
    platform::StandardInput in;
    platform::StandardOutput out;
    Installed installed;
    // Nobody is left to tell when the answer cannot be written.
    (void)writeResponse(out, answerRequest(origin, in, installed));
}

} // namespace kelvora
