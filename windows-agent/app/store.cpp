#include "app/store.hpp"

#include "core/agent_folder.hpp"
#include "core/config_file.hpp"
#include "core/winpath.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/replace.hpp"

namespace kelvora {

std::string installDir() {
    return winpath::join({platform::environment("LOCALAPPDATA"), agentFolderBelowLocalAppData});
}

std::string configPath() {
    return winpath::join({installDir(), configFileName});
}

std::string installedExe() {
    return winpath::join({installDir(), programFileName});
}

Result<Config> loadConfig() {
    const auto bytes = platform::readFile(configPath());
    if (!bytes) return std::unexpected(bytes.error());
    return parseConfig(*bytes);
}

Status saveConfig(const Config& config) {
    return platform::replaceWhole(configPath(), configText(config));
}

} // namespace kelvora
