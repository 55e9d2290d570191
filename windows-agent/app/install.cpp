#include "app/install.hpp"

#include "app/command.hpp"
#include "app/leftovers.hpp"
#include "app/schedule.hpp"
#include "app/store.hpp"
#include "core/agent_folder.hpp"
#include "core/config_file.hpp"
#include "core/native_host.hpp"
#include "core/winpath.hpp"
#include "platform/file_identity.hpp"
#include "platform/files.hpp"
#include "platform/module.hpp"
#include "platform/replace.hpp"

namespace kelvora {

namespace {

// The program goes in place in one step, as config.json does, once anyone reading either
// file (a scanner reads every new one) has let go. Windows neither overwrites nor deletes
// a program that is running (a host being served, a wake run) but lets it be renamed:
// only such a copy is moved aside, and deleted now or by a later sweep. Nothing runs
// between that move and the new copy's: a run ended there leaves no program under the
// name, which the installer puts back when it starts (putProgramBack).
Status placeProgram(const std::string& target, std::string_view bytes) {
    auto file = platform::TemporaryFile::writtenBeside(target, bytes);
    if (!file) return std::unexpected(file.error());
    const auto placed = file->moveOverUnlessRunning(target);
    if (!placed) return std::unexpected(placed.error());
    if (*placed == platform::Placed::Done) return {};

    const auto aside = platform::moveAside(target);
    if (!aside) return std::unexpected(aside.error());
    if (auto in = file->moveOver(target); !in) {
        // The old program back under its name, so that the registration and the task
        // still name a whole program. Where even that fails there is no program under
        // the name at all, and the user must hear it to install again.
        if (auto back = platform::replaceFile(*aside, target); !back)
            return std::unexpected(withProgramNotRestored(in.error(), back.error()));
        return in;
    }
    (void)platform::removeFile(*aside);
    return {};
}

Status copyRunningExecutable() {
    const auto running = platform::executablePath();
    if (!running) return std::unexpected(running.error());
    const std::string target = installedExe();
    // Started from the installed copy itself, by whatever name (another letter case, a
    // short name, a SUBST drive): there is nothing to copy.
    if (platform::sameFile(*running, target)) return {};
    const auto bytes = platform::readFile(*running);
    if (!bytes) return std::unexpected(bytes.error());
    return placeProgram(target, *bytes);
}

// config.json as it stood before the install saved over it.
struct PreviousConfig {
    bool existed;
    Result<std::string> bytes;
};

PreviousConfig readPreviousConfig() {
    return {static_cast<bool>(platform::queryPath(configPath())), platform::readFile(configPath())};
}

// Its very bytes back, or no file where there was none. A file that was there but could
// not be read cannot be put back, and the reason is the read's.
Status putConfigBack(const PreviousConfig& previous) {
    if (!previous.existed) return platform::removeFile(configPath());
    if (!previous.bytes) return std::unexpected(previous.bytes.error());
    return platform::replaceWhole(configPath(), *previous.bytes);
}

} // namespace

Status install(const Config& config) {
    if (auto valid = validate(config); !valid) return valid;
    if (auto folder = platform::createDirectories(installDir()); !folder) return folder;
    sweepLeftovers();
    if (auto copied = copyRunningExecutable(); !copied) return copied;
    // A fresh install starts with the schedule off: the extension turns it on, with a new
    // token, once it can reach the host.
    Config saved = config;
    saved.Token.clear();
    saved.Enabled = false;
    const PreviousConfig previous = readPreviousConfig();
    if (auto stored = saveConfig(saved); !stored) return stored;
    // Only now the old task goes: an installer ended before it leaves a task whose wake run
    // does nothing, never a schedule reported on with no task.
    if (auto removed = removeTask(); !removed) {
        if (auto back = putConfigBack(previous); !back)
            return std::unexpected(withPreviousNotRestored(removed.error(), back.error()));
        return removed;
    }
    return registerHost(saved);
}

Status uninstall() {
    // The schedule goes off in config.json before the task goes, as in an install: a removal
    // ended in between leaves a task whose wake run does nothing, never a schedule that a
    // status request reports on with no task. The file is deleted at the end all the same,
    // so a save that fails here stops nothing.
    const PreviousConfig previous = readPreviousConfig();
    const auto current = previous.bytes ? parseConfig(*previous.bytes)
                                        : Result<Config>(std::unexpected(previous.bytes.error()));
    if (current && current->Enabled) {
        Config off = *current;
        off.Enabled = false;
        (void)saveConfig(off);
    }
    if (auto removed = removeTask(); !removed) {
        if (auto back = putConfigBack(previous); !back)
            return std::unexpected(withPreviousNotRestored(removed.error(), back.error()));
        return removed;
    }
    // A key or a file that is not there is as good as removed.
    for (const std::string_view key : hostKeys)
        (void)command(systemExe("reg.exe"), {"delete", std::string(key), "/f"});
    (void)platform::removeFile(configPath());
    return {};
}

Status registerHost(const Config& config) {
    const std::string manifest = winpath::join({installDir(), hostManifestName});
    // Replaced whole, as a browser may be reading it to start the host at this moment.
    const auto written =
        platform::replaceWhole(manifest, nativeHostManifest(config.ExtensionID, installedExe()));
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
