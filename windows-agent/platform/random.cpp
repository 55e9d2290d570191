#include "platform/random.hpp"

#include "platform/advapi.hpp"

namespace kelvora::platform {

Result<std::string> randomBytes(std::size_t n) {
    const win32::Advapi* api = win32::advapi();
    std::string bytes(n, '\0');
    if (!api || !api->genRandom(bytes.data(), static_cast<ULONG>(n)))
        return fail("Không lấy được số ngẫu nhiên của hệ thống.");
    return bytes;
}

} // namespace kelvora::platform
