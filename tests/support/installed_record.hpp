#pragma once
// The record that an install saves for the tests' Chrome profile, as the installer makes
// it: Chrome in Program Files, the Default profile, the tests' extension, the default
// times, no token, the schedule off (tests/app/programs/install_run.cpp saves the same).

#include "core/config.hpp"

namespace kelvora::test {

inline Config installedRecord() {
    return {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
            "Default",
            "abcdefghijklmnopabcdefghijklmnop",
            {"11:59:59", "23:59:59"},
            "",
            false};
}

} // namespace kelvora::test
