#include "app/install.hpp"

#include "app/command.hpp"
#include "app/schedule.hpp"
#include "app/store.hpp"
#include "core/native_host.hpp"
#include "core/winpath.hpp"
#include "platform/file_names.hpp"
#include "platform/files.hpp"
#include "platform/module.hpp"

namespace kelvora {

namespace {

Status copyRunningExecutable() {
    const auto running = platform::executablePath();
    if (!running) return std::unexpected(running.error());
    const std::string target = installedExe();
    // Started from the installed copy itself (the path may differ in letter case, as the
    // file system ignores it): there is nothing to copy, and Windows would refuse to
    // write over a running program anyway.
    if (platform::equalIgnoringCase(*running, target)) return {};
    const auto bytes = platform::readFile(*running);
    if (!bytes) return std::unexpected(bytes.error());
    return platform::writeFile(target, *bytes);
}

} // namespace

Status install(const Config& config) {
    if (auto valid = validate(config); !valid) return valid;
    if (auto folder = platform::createDirectories(installDir()); !folder) return folder;
    if (auto copied = copyRunningExecutable(); !copied) return copied;
    if (auto removed = removeTask(); !removed) return removed;
    // A fresh install starts with the schedule off: the extension turns it on, with a new
    // token, once it can reach the host.
    Config saved = config;
    saved.Token.clear();
    saved.Enabled = false;
    if (auto stored = saveConfig(saved); !stored) return stored;
    return registerHost(saved);
}

Status uninstall() {
    if (auto removed = removeTask(); !removed) return removed;
    // A key or a file that is not there is as good as removed.
    for (const std::string_view key : hostKeys)
        (void)command(systemExe("reg.exe"), {"delete", std::string(key), "/f"});
    (void)platform::removeFile(configPath());
    return {};
}

Status registerHost(const Config& config) {
    const std::string manifest = winpath::join({installDir(), hostManifestName});
    const auto written =
        platform::writeFile(manifest, nativeHostManifest(config.ExtensionID, installedExe()));
    if (!written) return written;
    const std::string reg = systemExe("reg.exe");
    for (const std::string_view key : hostKeys) {
        const Status added =
            command(reg, {"add", std::string(key), "/ve", "/t", "REG_SZ", "/d", manifest, "/f"});
        if (!added) return added;
    }
    return {};
}

} // namespace kelvora
