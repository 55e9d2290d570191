#pragma once

namespace kelvora {

// Shows the installer window and returns when it is closed.
void showInstaller();

} // namespace kelvora
