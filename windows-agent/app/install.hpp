#pragma once
// Putting the agent in place for one browser profile and extension, and registering it as
// that extension's native-messaging host in Chrome and Edge.

#include "core/config.hpp"

namespace kelvora {

// Validates the choice, creates the agent folder, copies the running executable to
// installedExe (unless it is that copy), removes any wake task, saves the configuration
// with the schedule off and no token, and registers the host. The first error is returned
// and ends it; the steps before it stay done.
Status install(const Config& config);

// Writes native-host.json for the config's extension id and names it in both browsers'
// per-user keys through reg.exe, Chrome first; a failed Chrome key leaves Edge's alone.
Status registerHost(const Config& config);

} // namespace kelvora
