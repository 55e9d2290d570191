#include "core/run_mode.hpp"

#include "core/origin.hpp"

namespace kelvora {

RunMode runMode(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) return RunMode::Installer;
    const std::string& first = arguments[1];
    if (first.starts_with(extensionScheme)) return RunMode::Host;
    if (first == "--run") return RunMode::Wake;
    return RunMode::Installer;
}

} // namespace kelvora
