#pragma once

#include "core/config.hpp"

namespace kelvora {

// Opens the configured browser profile in a new minimized window on the extension's
// wake page, without waiting for it. With the schedule off it does nothing.
Status wake(const Config& config);

// What a "--run" start does: load the configuration and wake, and leave the reason of a
// failure in last-error.txt for the user.
void wakeRun();

} // namespace kelvora
