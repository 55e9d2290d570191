#include "app/leftovers.hpp"

#include "app/store.hpp"
#include "core/leftovers.hpp"
#include "core/winpath.hpp"
#include "platform/directory.hpp"
#include "platform/files.hpp"
#include "platform/replace.hpp"

namespace kelvora {

void sweepLeftovers() {
    const std::string folder = installDir();
    const std::int64_t now = platform::currentFileTime();
    const auto entries = platform::listDirectory(folder).entries;
    const bool programPresent = holdsProgram(entries);
    for (const DirectoryEntry& entry : entries) {
        if (entry.directory) continue;
        const std::string path = winpath::join({folder, entry.name});
        const auto written = platform::lastWriteTime(path);
        // What may go, and when: core/leftovers.hpp.
        if (written && maySweep(entry.name, *written, now, programPresent))
            (void)platform::removeFile(path);
    }
}

Result<bool> putProgramBack() {
    const std::string folder = installDir();
    const auto entries = platform::listDirectory(folder).entries;
    // Every installer start comes here: where the program stands, as it nearly always
    // does, nothing is dated.
    if (holdsProgram(entries)) return false;
    std::vector<DatedEntry> dated;
    for (const DirectoryEntry& entry : entries) {
        const auto written = platform::lastWriteTime(winpath::join({folder, entry.name}));
        dated.push_back({entry.name, entry.directory, written.value_or(0)});
    }
    const auto aside = programToPutBack(dated);
    if (!aside) return false;
    // Under a free name only: a program that another run has put there since stays.
    if (auto back = platform::renameToFreeName(winpath::join({folder, *aside}), installedExe());
        !back)
        return std::unexpected(back.error());
    return true;
}

} // namespace kelvora
