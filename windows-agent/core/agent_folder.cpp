#include "core/agent_folder.hpp"

#include "core/ascii.hpp"

namespace kelvora {

namespace {

constexpr std::string_view taskFilePrefix = "task-";
constexpr std::string_view taskFileSuffix = ".xml";

bool startsAndEnds(std::string_view name, std::string_view start, std::string_view end) {
    return name.size() >= start.size() && name.size() >= end.size() &&
           ascii::equalIgnoringCase(name.substr(0, start.size()), start) &&
           ascii::equalIgnoringCase(name.substr(name.size() - end.size()), end);
}

} // namespace

std::string RandomName::with(std::string_view random) const {
    std::string name = prefix;
    name += random;
    name += suffix;
    return name;
}

RandomName copyOf(std::string_view file, std::string_view suffix) {
    return {std::string(file) + ".", suffix};
}

bool isCopyOf(std::string_view name, std::string_view file, std::string_view suffix) {
    return name.size() >= file.size() + suffix.size() && name.size() > file.size() &&
           name[file.size()] == '.' && startsAndEnds(name, file, suffix);
}

RandomName taskFile() {
    return {std::string(taskFilePrefix), taskFileSuffix};
}

bool isTaskFileName(std::string_view name) {
    return name.size() >= taskFilePrefix.size() + taskFileSuffix.size() &&
           startsAndEnds(name, taskFilePrefix, taskFileSuffix);
}

} // namespace kelvora
