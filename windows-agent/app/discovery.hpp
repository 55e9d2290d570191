#pragma once
// The installer's list: the current user's Chrome and Edge profiles and the Kelvora
// extensions in them.

#include "core/discovery.hpp"

#include <vector>

namespace kelvora {

// Reads the environment, the browsers' folders and preference files, and nothing else;
// it writes nothing and reports no error: what cannot be read is passed over.
std::vector<Installation> discover();

} // namespace kelvora
