#include "core/messages.hpp"
#include "core/run_mode.hpp"
#include "core/wake_args.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";

Config ready() {
    return {R"(C:\Program Files\Google\Chrome\Application\chrome.exe)",
            "Default",
            "abcdefghijklmnopabcdefghijklmnop",
            {"11:59:59", "23:59:59"},
            token,
            true};
}

TEST(WakeArgs, TheFourArguments) {
    ASSERT_EQ(token.size(), 43u);
    const auto args = wakeArgs(ready());
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (std::vector<std::string>{
                         "--profile-directory=Default", "--new-window", "--start-minimized",
                         "chrome-extension://abcdefghijklmnopabcdefghijklmnop/"
                         "windows-wake.html#wake=" +
                             token}));
}

TEST(WakeArgs, ValidationComesBeforeTheToken) {
    Config c = ready();
    c.Profile = "Guest Profile";
    c.Token = "";
    EXPECT_EQ(wakeArgs(c).error().text, messages::invalidConfig);
    c = ready();
    c.Times = {"08:00:00"};
    EXPECT_EQ(wakeArgs(c).error().text, messages::invalidTimes);
}

TEST(WakeArgs, MalformedTokens) {
    for (const std::string& bad :
         {std::string(), token.substr(1), token + "A", token.substr(1) + "=", token.substr(1) + "+",
          token.substr(1) + "/", token.substr(1) + "\n"}) {
        Config c = ready();
        c.Token = bad;
        EXPECT_EQ(wakeArgs(c).error().text, messages::notConnected) << bad;
    }
}

TEST(RunMode, OnlyTheFirstArgumentCounts) {
    using Args = std::vector<std::string>;
    const struct {
        Args args;
        RunMode mode;
    } cases[] = {
        {{"agent.exe"}, RunMode::Installer},
        {{}, RunMode::Installer},
        {{"agent.exe", "chrome-extension://"}, RunMode::Host},
        {{"agent.exe", "chrome-extension://abc/", "--parent-window=0"}, RunMode::Host},
        {{"agent.exe", "CHROME-EXTENSION://abc/"}, RunMode::Installer},
        {{"agent.exe", "Chrome-extension://abc/"}, RunMode::Installer},
        {{"agent.exe", "chrome-extension:/"}, RunMode::Installer},
        {{"agent.exe", "--run"}, RunMode::Wake},
        {{"agent.exe", "--run", "chrome-extension://abc/"}, RunMode::Wake},
        {{"agent.exe", "--RUN"}, RunMode::Installer},
        {{"agent.exe", "-run"}, RunMode::Installer},
        {{"agent.exe", "--run=1"}, RunMode::Installer},
        {{"agent.exe", " --run"}, RunMode::Installer},
        {{"agent.exe", ""}, RunMode::Installer},
        {{"agent.exe", "x", "--run"}, RunMode::Installer},
    };
    for (const auto& c : cases)
        EXPECT_EQ(runMode(c.args), c.mode) << ::testing::PrintToString(c.args);
}

} // namespace
