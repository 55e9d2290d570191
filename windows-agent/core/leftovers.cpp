#include "core/leftovers.hpp"

#include "core/ascii.hpp"
#include "core/native_host.hpp"
#include "core/task_file_name.hpp"

namespace kelvora {

namespace {

bool isTemporaryFile(std::string_view name) {
    for (std::string_view file : {configFileName, hostManifestName, programFileName})
        if (isCopyOf(name, file, temporarySuffix)) return true;
    return false;
}

} // namespace

bool isCopyOf(std::string_view name, std::string_view file, std::string_view suffix) {
    return name.size() >= file.size() + suffix.size() && name.size() > file.size() &&
           ascii::equalIgnoringCase(name.substr(0, file.size()), file) &&
           name[file.size()] == '.' &&
           ascii::equalIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
}

bool maySweep(std::string_view name, std::int64_t lastWrite, std::int64_t now) {
    if (isCopyOf(name, programFileName, movedAsideSuffix)) return true;
    if (!isTaskFileName(name) && !isTemporaryFile(name)) return false;
    // Compared so that no difference can overflow, whatever the times hold.
    return lastWrite <= now && lastWrite < now - leftOverAfter;
}

} // namespace kelvora
