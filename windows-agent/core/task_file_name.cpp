#include "core/task_file_name.hpp"

#include "core/ascii.hpp"

namespace kelvora {

bool isTaskFileName(std::string_view name) {
    return name.size() >= taskFilePrefix.size() + taskFileSuffix.size() &&
           ascii::equalIgnoringCase(name.substr(0, taskFilePrefix.size()), taskFilePrefix) &&
           ascii::equalIgnoringCase(name.substr(name.size() - taskFileSuffix.size()),
                                    taskFileSuffix);
}

} // namespace kelvora
