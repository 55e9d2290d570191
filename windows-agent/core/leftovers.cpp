#include "core/leftovers.hpp"

#include "core/agent_folder.hpp"
#include "core/ascii.hpp"

namespace kelvora {

namespace {

bool isMovedAside(std::string_view name) {
    return isCopyOf(name, programFileName, movedAsideSuffix);
}

bool isProgramName(std::string_view name) {
    return ascii::equalIgnoringCase(name, programFileName);
}

bool isLeftOver(std::string_view name) {
    if (isTaskFileName(name) || isMovedAside(name)) return true;
    for (std::string_view file : {configFileName, hostManifestName, programFileName})
        if (isCopyOf(name, file, temporarySuffix)) return true;
    return false;
}

} // namespace

bool maySweep(std::string_view name, std::int64_t lastWrite, std::int64_t now,
              bool programPresent) {
    if (isMovedAside(name) && !programPresent) return false;
    // Compared so that no difference can overflow, whatever the times hold.
    return isLeftOver(name) && lastWrite <= now && lastWrite < now - leftOverAfter;
}

bool holdsProgram(const std::vector<DirectoryEntry>& entries) {
    for (const DirectoryEntry& entry : entries)
        if (!entry.directory && isProgramName(entry.name)) return true;
    return false;
}

std::optional<std::string> programToPutBack(const std::vector<DatedEntry>& entries) {
    const DatedEntry* newest = nullptr;
    for (const DatedEntry& entry : entries) {
        // A folder under the program's name is no program, and no rename goes over it.
        if (isProgramName(entry.name)) return std::nullopt;
        if (entry.directory || !isMovedAside(entry.name)) continue;
        if (!newest || entry.lastWrite > newest->lastWrite ||
            (entry.lastWrite == newest->lastWrite && entry.name > newest->name))
            newest = &entry;
    }
    if (!newest) return std::nullopt;
    return newest->name;
}

} // namespace kelvora
