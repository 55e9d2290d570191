#pragma once
// An extension's origin, as Chrome and Edge spell it.

#include <string>
#include <string_view>

namespace kelvora {

// Every extension origin begins so; a first argument that does is the browser starting the
// native-messaging host.
inline constexpr std::string_view extensionScheme = "chrome-extension://";

// "chrome-extension://<id>/": the scheme, the id and a closing slash. The browsers compare
// it whole, so the manifest's allowed origin, the origin a host run serves and the root
// of the wake page's address are all this.
std::string expectedOrigin(std::string_view extensionId);

} // namespace kelvora
