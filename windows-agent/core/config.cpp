#include "core/config.hpp"

#include "core/ascii.hpp"
#include "core/messages.hpp"
#include "core/patterns.hpp"
#include "core/winpath.hpp"

namespace kelvora {

namespace {

bool twoBackslashes(std::string_view path) {
    return path.starts_with("\\\\");
}

} // namespace

Status validate(const Config& config) {
    // Lower case under the full Unicode mapping would also turn U+212A KELVIN SIGN into k
    // and U+0130 into i; neither letter occurs in the two accepted names, so lowering
    // ASCII alone gives exactly the same verdict.
    const std::string executable = ascii::lowered(winpath::lastElement(config.Browser));
    const bool valid = patterns::extensionId(config.ExtensionID) &&
                       patterns::profile(config.Profile) && winpath::isAbsolute(config.Browser) &&
                       !twoBackslashes(config.Browser) &&
                       (executable == "chrome.exe" || executable == "msedge.exe");
    if (!valid) return fail(std::string(messages::invalidConfig));
    return validateTimes(config.Times);
}

Status validateTimes(const std::vector<std::string>& times) {
    const bool valid = times.size() == 2 && patterns::timeOfDay(times[0]) &&
                       patterns::timeOfDay(times[1]) && times[0] != times[1];
    if (!valid) return fail(std::string(messages::invalidTimes));
    return {};
}

} // namespace kelvora
