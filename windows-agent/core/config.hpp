#pragma once
// The agent's whole configuration, and the checks every caller makes before trusting it.

#include "core/error.hpp"

#include <string>
#include <vector>

namespace kelvora {

struct Config {
    std::string Browser;            // full path of chrome.exe or msedge.exe
    std::string Profile;            // "Default" or "Profile <n>"
    std::string ExtensionID;        // 32 letters a to p
    std::vector<std::string> Times; // two different daily times, HH:mm:ss
    std::string Token;              // the wake token, empty until the schedule is first turned on
    bool Enabled = false;           // the daily wake schedule is on

    bool operator==(const Config&) const = default;
};

Status validate(const Config& config);
Status validateTimes(const std::vector<std::string>& times);

} // namespace kelvora
