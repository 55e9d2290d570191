#pragma once
// The agent's text patterns, written as plain character checks that accept exactly what
// the anchored patterns beside them accept (ASCII ranges only; a trailing line feed
// fails like any other extra character). They need no set-up, so there is nothing to
// build at start and nothing to share between threads.

#include <string_view>

namespace kelvora::patterns {

// ^[a-p]{32}$
bool extensionId(std::string_view text);
// ^(Default|Profile [0-9]+)$
bool profile(std::string_view text);
// ^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]$
bool timeOfDay(std::string_view text);
// ^S-1-[0-9]+(?:-[0-9]+)+$
bool sid(std::string_view text);
// ^[A-Za-z0-9_-]{43}$
bool wakeToken(std::string_view text);

} // namespace kelvora::patterns
