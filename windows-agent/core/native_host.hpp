#pragma once
// The native-messaging host registration that lets Chrome and Edge start the agent: the
// manifest file, and the per-user registry keys that name it.

#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// The name the browsers know the host by: the manifest's "name" and the last element of
// both registry keys, which must agree.
inline constexpr std::string_view hostName = "vn.kelvora.windows";

// In the order they are registered: Chrome, then Edge.
inline constexpr std::string_view hostKeys[] = {
    R"(HKCU\Software\Google\Chrome\NativeMessagingHosts\vn.kelvora.windows)",
    R"(HKCU\Software\Microsoft\Edge\NativeMessagingHosts\vn.kelvora.windows)",
};
static_assert(hostKeys[0].ends_with(hostName) && hostKeys[1].ends_with(hostName));

// The manifest's members, in the order they are written (which is also byte order).
struct NativeHostManifest {
    std::vector<std::string> AllowedOrigins;
    std::string Description;
    std::string Name;
    std::string Path;
    std::string Type;
};

// The manifest text for the one extension allowed to start `program`: indented by two
// spaces, no line break at the end.
std::string nativeHostManifest(std::string_view extensionId, std::string_view program);

} // namespace kelvora
