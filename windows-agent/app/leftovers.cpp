#include "app/leftovers.hpp"

#include "app/store.hpp"
#include "core/leftovers.hpp"
#include "core/winpath.hpp"
#include "platform/directory.hpp"
#include "platform/files.hpp"

namespace kelvora {

void sweepLeftovers() {
    const std::string folder = installDir();
    const std::int64_t now = platform::currentFileTime();
    for (const DirectoryEntry& entry : platform::listDirectory(folder).entries) {
        if (entry.directory) continue;
        const std::string path = winpath::join({folder, entry.name});
        const auto written = platform::lastWriteTime(path);
        // What may go, and when: core/leftovers.hpp.
        if (written && maySweep(entry.name, *written, now)) (void)platform::removeFile(path);
    }
}

} // namespace kelvora
