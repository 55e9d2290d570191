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

// Undoes what an install and the extension set up, as far as it matters to the user: the
// wake task first (its failure is returned and ends it, so that the registrations and the
// configuration stay), then both browsers' keys and config.json, each gone or already
// absent (a failure there is ignored). The installed program and native-host.json stay.
Status uninstall();

// Writes native-host.json for the config's extension id and names it in both browsers'
// per-user keys through reg.exe, Chrome first; a failed Chrome key leaves Edge's alone.
Status registerHost(const Config& config);

} // namespace kelvora
