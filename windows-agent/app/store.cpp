#include "app/store.hpp"

#include "core/config_file.hpp"
#include "core/winpath.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace kelvora {

std::string installDir() {
    return winpath::join({platform::environment("LOCALAPPDATA"), "Kelvora", "Windows"});
}

std::string configPath() {
    return winpath::join({installDir(), "config.json"});
}

std::string installedExe() {
    return winpath::join({installDir(), "Kelvora-Windows.exe"});
}

Result<Config> loadConfig() {
    const auto bytes = platform::readFile(configPath());
    if (!bytes) return std::unexpected(bytes.error());
    return parseConfig(*bytes);
}

Status saveConfig(const Config& config) {
    const std::string path = configPath();
    const std::string temporary = path + ".tmp";
    // Written with no sharing and flushed before the rename: two saves at the same moment
    // cannot interleave their bytes, and a power cut cannot leave a short config.json.
    const auto written =
        platform::writeFile(temporary, configText(config), {.exclusiveAndFlushed = true});
    if (!written) return written;
    return platform::replaceFile(temporary, path);
}

} // namespace kelvora
