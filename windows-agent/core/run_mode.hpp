#pragma once

#include <string>
#include <vector>

namespace kelvora {

enum class RunMode { Host, Wake, Installer };

// Only the first argument counts: an extension origin starts the native-messaging host,
// exactly "--run" the wake, anything else (or nothing) the installer.
RunMode runMode(const std::vector<std::string>& arguments);

} // namespace kelvora
