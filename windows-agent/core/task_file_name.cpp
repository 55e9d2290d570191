#include "core/task_file_name.hpp"

namespace kelvora {

namespace {

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

} // namespace

bool isTaskFileName(std::string_view name) {
    return name.size() >= taskFilePrefix.size() + taskFileSuffix.size() &&
           equalIgnoringAsciiCase(name.substr(0, taskFilePrefix.size()), taskFilePrefix) &&
           equalIgnoringAsciiCase(name.substr(name.size() - taskFileSuffix.size()), taskFileSuffix);
}

} // namespace kelvora
