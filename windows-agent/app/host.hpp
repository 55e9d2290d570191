#pragma once

#include <string>

namespace kelvora {

// Serves the one native-messaging request of a host run, for the extension whose origin
// the browser passed as the first argument.
void native(const std::string& origin);

} // namespace kelvora
