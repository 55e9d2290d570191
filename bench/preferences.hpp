#pragma once
// A browser profile's preference file for the benchmarks: synthetic but realistic.

#include <cstddef>
#include <string>

namespace kelvora::bench {

// About `bytes` long (never shorter), the same for the same size: what Chrome writes for
// a well-used profile, compact, with extension entries, site settings, sessions and
// translations in Vietnamese, escapes included. `extensions` entries hold a manifest.
std::string syntheticPreferences(std::size_t bytes, std::size_t extensions = 400);

} // namespace kelvora::bench
