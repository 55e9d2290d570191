#pragma once
// How Windows compares file names.

#include <string>

namespace kelvora::platform {

// Whether the two texts are the same without regard to letter case, as the file system
// compares names (ordinal, each character's case mapped on its own).
bool equalIgnoringCase(const std::string& a, const std::string& b);

} // namespace kelvora::platform
