#include "core/leftovers.hpp"

#include "core/agent_folder.hpp"

namespace kelvora {

namespace {

bool isLeftOver(std::string_view name) {
    if (isTaskFileName(name) || isCopyOf(name, programFileName, movedAsideSuffix)) return true;
    for (std::string_view file : {configFileName, hostManifestName, programFileName})
        if (isCopyOf(name, file, temporarySuffix)) return true;
    return false;
}

} // namespace

bool maySweep(std::string_view name, std::int64_t lastWrite, std::int64_t now) {
    // Compared so that no difference can overflow, whatever the times hold.
    return isLeftOver(name) && lastWrite <= now && lastWrite < now - leftOverAfter;
}

} // namespace kelvora
