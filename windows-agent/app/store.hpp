#pragma once
// The agent folder and the configuration file, the only state kept between runs.

#include "core/config.hpp"

#include <string>

namespace kelvora {

// The agent folder below LOCALAPPDATA (core/agent_folder.hpp), read afresh on every call;
// relative when LOCALAPPDATA is unset or empty.
std::string installDir();
std::string configPath();
std::string installedExe();

// The configuration as saved; valid whenever there is no error.
Result<Config> loadConfig();

// Replaces config.json whole: the new text goes to a temporary file of this save's own
// beside it, is flushed, and is renamed over the old file in one step, so a reader sees
// the old file or the new one, and two saves at once never share a file.
Status saveConfig(const Config& config);

} // namespace kelvora
