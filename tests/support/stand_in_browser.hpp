#pragma once
// The stand-in browser (tests/doubles/browser.cpp) where Chrome lives below a test's root
// folder, with the file it records its run in (KELVORA_BROWSER_LOG) and the two events it
// waits on (KELVORA_BROWSER_EVENTS), named for the case; released when the case ends.

#include "support/windows.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvora::test {

class StandInBrowser {
public:
    explicit StandInBrowser(const TempDir& root)
        : browser(root / "Program Files\\Google\\Chrome\\Application\\chrome.exe"),
          log(root / "browser.log"),
          events("kelvora-browser-" + std::to_string(GetCurrentProcessId()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()),
          ready(events + "-ready"), release(events + "-release") {
        // Under a folder with spaces, as in Program Files.
        makeDirs(root / "Program Files\\Google\\Chrome\\Application");
        copyFile(standIn("chrome.exe"), browser);
    }
    ~StandInBrowser() { release.set(); }

    const std::string browser;
    const std::string log;
    const std::string events;
    Event ready;
    Event release;
};

} // namespace kelvora::test
