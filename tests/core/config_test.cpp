#include "core/config.hpp"
#include "core/messages.hpp"
#include "core/patterns.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

const std::string chrome = R"(C:\Program Files\Google\Chrome\Application\chrome.exe)";
const std::string id = "abcdefghijklmnopabcdefghijklmnop";

Config valid() {
    return {chrome, "Default", id, {"08:00:00", "20:30:00"}, "", false};
}

std::string outcome(const Config& c) {
    const auto status = validate(c);
    return status ? "ok" : status.error().text;
}

TEST(Validate, BrowserPaths) {
    const std::string bad(messages::invalidConfig);
    const struct {
        std::string browser;
        std::string expected;
    } cases[] = {
        {chrome, "ok"},
        {R"(C:\Program Files\Google\Chrome\Application\CHROME.EXE)", "ok"},
        {R"(D:\any\folder\msedge.exe)", "ok"},
        {R"(C:/Program Files/Microsoft/Edge/Application/msedge.exe)", "ok"},
        {R"(C:\x\chrome.exe\)", "ok"},       // trailing separators are not part of the name
        {"//server/share/chrome.exe", "ok"}, // absolute, and not two backslashes
        {R"(\??\C:\x\chrome.exe)", "ok"},
        {R"(\\server\share\chrome.exe)", bad},
        {R"(\\?\C:\x\chrome.exe)", bad},
        {R"(C:\x\chromium.exe)", bad},
        {R"(C:\x\chrome.exe.lnk)", bad},
        {R"(C:\x\chrome)", bad},
        {"chrome.exe", bad},
        {"C:chrome.exe", bad},
        {R"(\x\chrome.exe)", bad},
        {R"(\??\C:)", bad},
        {"C:\\", bad},
        {"", bad},
    };
    for (const auto& c : cases) {
        Config config = valid();
        config.Browser = c.browser;
        EXPECT_EQ(outcome(config), c.expected) << c.browser;
    }
}

TEST(Validate, ProfilesAndIds) {
    const std::string bad(messages::invalidConfig);
    for (const char* profile : {"Default", "Profile 1", "Profile 12"}) {
        Config c = valid();
        c.Profile = profile;
        EXPECT_EQ(outcome(c), "ok") << profile;
    }
    for (const char* profile : {"default", "Profile", "Profile ", "Profile 1a", "Profile  1",
                                "Guest Profile", "Default\n", " Default", "Profile -1"}) {
        Config c = valid();
        c.Profile = profile;
        EXPECT_EQ(outcome(c), bad) << profile;
    }
    for (std::string bid : {id.substr(1), id + "a", "q" + id.substr(1), "A" + id.substr(1),
                            "1" + id.substr(1), id.substr(1) + "\n"}) {
        Config c = valid();
        c.ExtensionID = bid;
        EXPECT_EQ(outcome(c), bad) << bid;
    }
}

TEST(Validate, TimesAreCheckedOnlyAfterTheRest) {
    const std::string badTimes(messages::invalidTimes);
    const struct {
        std::vector<std::string> times;
        std::string expected;
    } cases[] = {
        {{"08:00:00", "20:30:00"}, "ok"},
        {{"23:59:59", "00:00:00"}, "ok"},
        {{"20:30:00", "08:00:00"}, "ok"},
        {{"19:00:00", "09:00:00"}, "ok"},
        {{"8:00:00", "20:30:00"}, badTimes},
        {{"08:00:00", "24:00:00"}, badTimes},
        {{"08:00:00", "23:60:00"}, badTimes},
        {{"08:00:00", "23:59:60"}, badTimes},
        {{"08:00", "20:30:00"}, badTimes},
        {{"08:00:00", "20:30:00\n"}, badTimes},
        {{"08:00:00"}, badTimes},
        {{"08:00:00", "09:00:00", "10:00:00"}, badTimes},
        {{"08:00:00", "08:00:00"}, badTimes},
        {{}, badTimes},
    };
    for (const auto& c : cases) {
        Config config = valid();
        config.Times = c.times;
        EXPECT_EQ(outcome(config), c.expected) << ::testing::PrintToString(c.times);
    }
    Config both = valid();
    both.Profile = "Guest Profile";
    both.Times = {"x"};
    EXPECT_EQ(outcome(both), messages::invalidConfig);
    EXPECT_EQ(outcome(Config{}), messages::invalidConfig);
}

TEST(Validate, TokenAndEnabledTakeAnyValue) {
    Config c = valid();
    c.Token = "not a token";
    c.Enabled = true;
    EXPECT_EQ(outcome(c), "ok");
}

TEST(Patterns, SidAndWakeToken) {
    for (const char* sid : {"S-1-5-18", "S-1-5-21-1-2-3-1001", "S-1-0-0"})
        EXPECT_TRUE(patterns::sid(sid)) << sid;
    for (const char* sid : {"S-1-5", "s-1-5-18", "S-1-5-", "S-1--5-18", "S-1-5-18\n", "S-1-5-x",
                            " S-1-5-18", "S-2-5-18", ""})
        EXPECT_FALSE(patterns::sid(sid)) << sid;
    const std::string token(43, 'A');
    EXPECT_TRUE(patterns::wakeToken("abcXYZ019-_" + std::string(32, 'q')));
    for (const std::string& t : {token.substr(1), token + "A", token.substr(1) + "=",
                                 token.substr(1) + "+", token.substr(1) + "/", std::string()})
        EXPECT_FALSE(patterns::wakeToken(t)) << t;
}

} // namespace
