// The installer's reading of Chrome's and Edge's native-messaging policies, with the
// policies written to this user's own hive through the system's reg.exe and removed after.
// The machine's hive is left alone; which hive wins is core's table (core/host_policy).

#include "app/host_policy.hpp"
#include "support/user_policies.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace kelvora {
namespace {

using test::Browser;

const std::string ask = "Cần quản trị viên cho phép vn.kelvora.windows.";

std::string ignoredBy(const std::string& policy, const std::string& browser) {
    return "Lưu ý: chính sách " + policy + " khiến " + browser + " bỏ qua kết nối này. " + ask;
}

class HostPolicy : public ::testing::Test {
protected:
    void SetUp() override {
        if (!policies.unusable().empty()) GTEST_SKIP() << policies.unusable();
    }
    test::UserPolicies policies;
};

TEST_F(HostPolicy, EachPolicyAsTheBrowsersReadIt) {
    using P = test::UserPolicies;
    const struct {
        const char* what;
        std::function<std::string(P&)> write;
        std::string warning;
    } cases[] = {
        {"nothing set", [](P&) { return std::string(); }, ""},
        {"Chrome's user-level hosts off",
         [](P& p) { return p.userLevelHosts(Browser::Chrome, "REG_DWORD", "0"); },
         ignoredBy("NativeMessagingUserLevelHosts", "Chrome")},
        {"Edge's user-level hosts off",
         [](P& p) { return p.userLevelHosts(Browser::Edge, "REG_DWORD", "0"); },
         ignoredBy("NativeMessagingUserLevelHosts", "Edge")},
        {"user-level hosts on",
         [](P& p) { return p.userLevelHosts(Browser::Chrome, "REG_DWORD", "1"); }, ""},
        // A value of a type the browsers do not convert is not set; a number in a text is
        // converted.
        {"user-level hosts as binary zeros",
         [](P& p) { return p.userLevelHosts(Browser::Chrome, "REG_BINARY", "00000000"); }, ""},
        {"user-level hosts as the text 0",
         [](P& p) { return p.userLevelHosts(Browser::Edge, "REG_SZ", "0"); },
         ignoredBy("NativeMessagingUserLevelHosts", "Edge")},
        {"user-level hosts as another text",
         [](P& p) { return p.userLevelHosts(Browser::Edge, "REG_SZ", "no"); }, ""},
        {"Chrome's blocklist names the host",
         [](P& p) {
             return p.blocklist(Browser::Chrome, {"a.b", "vn.kelvora.windows"});
         },
         ignoredBy("NativeMessagingBlocklist", "Chrome")},
        {"Edge's blocklist holds *", [](P& p) { return p.blocklist(Browser::Edge, {"*"}); },
         ignoredBy("NativeMessagingBlocklist", "Edge")},
        {"a blocklist of other hosts", [](P& p) { return p.blocklist(Browser::Chrome, {"a.b"}); },
         ""},
        {"an empty blocklist", [](P& p) { return p.blocklist(Browser::Chrome, {}); }, ""},
        {"an allowlist that lifts *",
         [](P& p) {
             return p.blocklist(Browser::Edge, {"*"}) +
                    p.allowlist(Browser::Edge, {"a.b", "vn.kelvora.windows"});
         },
         ""},
        {"an allowlist of other hosts",
         [](P& p) {
             return p.blocklist(Browser::Chrome, {"*"}) + p.allowlist(Browser::Chrome, {"a.b"});
         },
         ignoredBy("NativeMessagingBlocklist", "Chrome")},
        {"another browser's allowlist",
         [](P& p) {
             return p.blocklist(Browser::Chrome, {"*"}) +
                    p.allowlist(Browser::Edge, {"vn.kelvora.windows"});
         },
         ignoredBy("NativeMessagingBlocklist", "Chrome")},
        {"a blocked item of another type",
         [](P& p) {
             return p.listValue(Browser::Chrome, "NativeMessagingBlocklist", "1", "REG_DWORD", "0");
         },
         ""},
        {"an allowed item of another type",
         [](P& p) {
             return p.blocklist(Browser::Edge, {"*"}) +
                    p.listValue(Browser::Edge, "NativeMessagingAllowlist", "1", "REG_BINARY", "00");
         },
         ignoredBy("NativeMessagingBlocklist", "Edge")},
        {"a blocked item whose name is no number",
         [](P& p) {
             return p.listValue(Browser::Chrome, "NativeMessagingBlocklist", "all", "REG_SZ", "*");
         },
         ""},
        {"both policies, both browsers",
         [](P& p) {
             return p.userLevelHosts(Browser::Chrome, "REG_DWORD", "0") +
                    p.blocklist(Browser::Chrome, {"*"}) +
                    p.userLevelHosts(Browser::Edge, "REG_DWORD", "0") +
                    p.blocklist(Browser::Edge, {"vn.kelvora.windows"});
         },
         "Lưu ý: chính sách NativeMessagingUserLevelHosts và NativeMessagingBlocklist khiến "
         "Chrome và Edge bỏ qua kết nối này. " +
             ask},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.write(policies), "") << c.what;
        EXPECT_EQ(ignoredHostWarning(), c.warning) << c.what;
        ASSERT_EQ(policies.clear(), "") << c.what;
    }
}

} // namespace
} // namespace kelvora
