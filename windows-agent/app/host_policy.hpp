#pragma once
// What Chrome's and Edge's enterprise policies on this computer make of the per-user host
// registration, read from the registry (HKLM and HKCU) and never changed.

#include <string>

namespace kelvora {

// The installer's warning for each browser whose policies make it ignore the host, or
// empty when neither does (core/host_policy.hpp says how the policies are read).
std::string ignoredHostWarning();

} // namespace kelvora
