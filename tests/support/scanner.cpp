#include "support/scanner.hpp"

#include <atomic>

namespace kelvora::test {

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

} // namespace

Scanner::Scanner(const std::string& folder, DWORD holdMs,
                 const std::vector<std::string>& prefixes) {
    static std::atomic<unsigned> count = 0;
    const std::string event =
        "kelvora-scanner-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count);
    const Handle ready(CreateEventW(nullptr, TRUE, FALSE, wide(event).c_str()));
    Launch launch;
    launch.program = standIn("scanner.exe");
    launch.commandLine =
        "\"" + launch.program + "\" \"" + folder + "\" " + std::to_string(holdMs) + " " + event;
    for (const auto& prefix : prefixes) launch.commandLine += " \"" + prefix + "\"";
    launch.input = std::string();
    launch.inputEnds = false;
    launch.timeoutMs = 120000;
    running_ = std::make_unique<Running>(launch);
    watching_ = running_->started() && WaitForSingleObject(ready.get(), 30000) == WAIT_OBJECT_0;
}

std::vector<std::string> Scanner::stop() {
    running_->closeInput();
    return linesOf(running_->finish().output);
}

std::vector<std::string> namesOf(const std::vector<std::string>& lines, const std::string& kind) {
    std::vector<std::string> names;
    for (const auto& line : lines)
        if (line.starts_with(kind + " ")) names.push_back(line.substr(kind.size() + 1));
    return names;
}

} // namespace kelvora::test
