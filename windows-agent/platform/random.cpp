#include "platform/random.hpp"

#include "core/messages.hpp"
#include "platform/advapi.hpp"

namespace kelvora::platform {

Result<std::string> randomBytes(std::size_t n) {
    const win32::Advapi* api = win32::advapi();
    std::string bytes(n, '\0');
    if (!api || !api->genRandom(bytes.data(), static_cast<ULONG>(n)))
        return fail(std::string(messages::noRandomBytes));
    return bytes;
}

} // namespace kelvora::platform
