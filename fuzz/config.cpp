// config.json as read from disk: any bytes, decoded into a Config, then validated.
//
// Properties: validation gives exactly the verdict that the rules, read here by plain,
// separate code, give for the record (success, or which of its two messages), so that it
// neither passes a record it must refuse nor refuses one it must pass; a record it passes
// has the shape every caller relies on; the times are judged only when the rest is right;
// those of every JSON record (json_checks.hpp); and the record written out reads back to
// itself whatever record it is read into.

#include "core/config.hpp"
#include "core/config_schema.hpp"
#include "core/json.hpp"
#include "core/messages.hpp"
#include "fuzz.hpp"
#include "json_checks.hpp"
#include "oracles.hpp"

namespace {

using namespace kelvora;

bool digits(std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool profile(std::string_view s) {
    return s == "Default" || (s.starts_with("Profile ") && digits(s.substr(8)));
}

bool timeOfDay(std::string_view s) {
    if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
    if (!digits(s.substr(0, 2)) || !digits(s.substr(3, 2)) || !digits(s.substr(6, 2))) return false;
    const auto number = [&](std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); };
    return number(0) < 24 && number(3) < 60 && number(6) < 60;
}

// The browser's file name, lower-cased: its last element under the Windows path rules.
std::string executableName(std::string_view path) {
    return fuzz::lowerCase(fuzz::lastElement(path));
}

// The verdict of validation, decided from the rules: the record (id, profile, an absolute
// browser path that does not start with two backslashes, and one of the two file names),
// then the times. Empty for a valid record, else the message.
std::string_view verdict(const Config& config) {
    const std::string name = executableName(config.Browser);
    const bool record = fuzz::extensionId(config.ExtensionID) && profile(config.Profile) &&
                        fuzz::absolutePath(config.Browser) && !config.Browser.starts_with("\\\\") &&
                        (name == "chrome.exe" || name == "msedge.exe");
    if (!record) return messages::invalidConfig;
    const auto& times = config.Times;
    const bool timesValid =
        times.size() == 2 && timeOfDay(times[0]) && timeOfDay(times[1]) && times[0] != times[1];
    return timesValid ? std::string_view() : messages::invalidTimes;
}

void checkValidation(const Config& config) {
    const Status status = validate(config);
    FUZZ_CHECK((status ? std::string_view() : std::string_view(status.error().text)) ==
               verdict(config));
    if (status) {
        FUZZ_CHECK(fuzz::extensionId(config.ExtensionID));
        FUZZ_CHECK(profile(config.Profile));
        FUZZ_CHECK(!config.Browser.starts_with("\\\\"));
        const std::string name = executableName(config.Browser);
        FUZZ_CHECK(name == "chrome.exe" || name == "msedge.exe");
        FUZZ_CHECK(config.Times.size() == 2 && config.Times[0] != config.Times[1]);
        FUZZ_CHECK(timeOfDay(config.Times[0]) && timeOfDay(config.Times[1]));
        return;
    }
    const std::string& text = status.error().text;
    FUZZ_CHECK(text == messages::invalidConfig || text == messages::invalidTimes);
    if (text == messages::invalidTimes) {
        FUZZ_CHECK(fuzz::extensionId(config.ExtensionID) && profile(config.Profile));
        FUZZ_CHECK(!validateTimes(config.Times));
    }
}

// Every member is written, so nothing of a record read into survives; the indented file
// has line feeds only and no line break at the end.
void checkWritten(const Config& config, json::Layout layout) {
    const std::string written = json::encode(config, layout);
    Config other{"x", "y", "z", {"a", "b", "c"}, "t", !config.Enabled};
    FUZZ_CHECK(json::decode(written, other));
    FUZZ_CHECK(other == config);
    if (layout == json::Layout::Indented) {
        FUZZ_CHECK(written.find('\r') == std::string::npos);
        FUZZ_CHECK(!written.ends_with('\n'));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view document = fuzz::text(data, size);
    fuzz::checkJsonRecord(document,
                          Config{"C:\\chrome.exe", "Default", "", {"08:00:00"}, "t", true});
    Config config;
    (void)json::decode(document, config);
    checkValidation(config);
    checkWritten(config, json::Layout::Compact);
    checkWritten(config, json::Layout::Indented);
    return 0;
}
