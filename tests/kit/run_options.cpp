#include "run_options.hpp"

#include <charconv>

namespace kelvora::kit {

namespace {

bool sameLetters(const std::string& a, const char* b) {
    std::string lower = a;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower == b;
}

std::optional<unsigned long> seconds(const std::string& text) {
    unsigned long n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || n == 0 ||
        n > 7 * 24 * 3600)
        return std::nullopt;
    return n;
}

} // namespace

std::variant<RunOptions, std::string> parseRunOptions(const std::vector<std::string>& args) {
    RunOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size() && !args[i + 1].starts_with("--");
        if (sameLetters(a, "--real-tools")) {
            o.realTools = true;
        } else if (sameLetters(a, "--time-limit")) {
            const auto n = hasValue ? seconds(args[i + 1]) : std::nullopt;
            if (!n) return "--time-limit needs a number of seconds (1 to 604800)";
            o.timeLimitSeconds = *n;
            ++i;
        } else if (sameLetters(a, "--restore")) {
            if (!hasValue || args[i + 1].empty()) return "--restore needs the folder of the run";
            o.restore = args[++i];
        } else if (sameLetters(a, "--help") || a == "/?") {
            o.help = true;
        } else if (a.starts_with("-") || a.starts_with("/")) {
            return "unknown option " + a;
        } else {
            o.programs.push_back(a);
        }
    }
    if (o.restore && (o.realTools || !o.programs.empty()))
        return "--restore takes only the folder of the run";
    return o;
}

int exitCode(const Outcome& o) {
    if (o.putBackFailed || o.setUpFailed) return 2;
    if (o.interrupted) return 4;
    if (o.failed > 0) return 1;
    if (o.smokeAsked && o.smokeRanNoCase) return 3;
    return 0;
}

} // namespace kelvora::kit
