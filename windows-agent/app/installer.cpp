#include "app/installer.hpp"

namespace kelvora {

// Placeholder until the installer window lands: an installer run ends at once.
void showInstaller() {}

} // namespace kelvora
