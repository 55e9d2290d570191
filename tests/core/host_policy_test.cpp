// Whether a browser's policies make it ignore the per-user registration, from the values
// the policies are read from in each hive, and the installer's warning about it.

#include "core/host_policy.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

const std::string host = "vn.kelvora.windows";

RegistryValue number(std::uint32_t n) {
    return {RegistryValue::Type::Number, "", n};
}
RegistryValue text(std::string t) {
    return {RegistryValue::Type::Text, std::move(t), 0};
}
RegistryValue other() {
    return {RegistryValue::Type::Other, "", 0};
}

// A list's subkey, its values named 1, 2, … in order.
std::vector<NamedRegistryValue> list(std::initializer_list<std::string> names) {
    std::vector<NamedRegistryValue> out;
    for (const std::string& name : names)
        out.push_back({std::to_string(out.size() + 1), text(name)});
    return out;
}

HostPolicies userLevel(RegistryValue value) {
    HostPolicies p;
    p.userLevelHosts = std::move(value);
    return p;
}
HostPolicies blocking(std::vector<NamedRegistryValue> items) {
    HostPolicies p;
    p.blocklist = std::move(items);
    return p;
}
HostPolicies allowing(std::vector<NamedRegistryValue> items) {
    HostPolicies p;
    p.allowlist = std::move(items);
    return p;
}
HostPolicies blockingAndAllowing(std::vector<NamedRegistryValue> blocked,
                                 std::vector<NamedRegistryValue> allowed) {
    HostPolicies p;
    p.blocklist = std::move(blocked);
    p.allowlist = std::move(allowed);
    return p;
}

constexpr HostBlock none{}, byUserLevel{true, false}, byBlocklist{false, true}, byBoth{true, true};

TEST(HostPolicy, WhatEachHiveHoldsDecidesWhetherTheHostIsIgnored) {
    HostPolicies both = blocking(list({"*"}));
    both.userLevelHosts = number(0);
    const struct {
        const char* what;
        HostPolicies machine, user;
        HostBlock block;
    } cases[] = {
        {"nothing set", {}, {}, none},
        // NativeMessagingUserLevelHosts, from either hive, and as the browsers convert it.
        {"user-level hosts off, user", {}, userLevel(number(0)), byUserLevel},
        {"user-level hosts off, machine", userLevel(number(0)), {}, byUserLevel},
        {"user-level hosts on", {}, userLevel(number(1)), none},
        {"any number but 0 is on", {}, userLevel(number(0xFFFFFFFF)), none},
        {"a text holding 0", {}, userLevel(text("0")), byUserLevel},
        {"a text holding -0", {}, userLevel(text("-0")), byUserLevel},
        {"a text holding +1", {}, userLevel(text("+1")), none},
        {"a text that is no number", {}, userLevel(text("false")), none},
        {"a text with a space", {}, userLevel(text(" 0")), none},
        {"an empty text", {}, userLevel(text("")), none},
        {"a text past 32 bits", {}, userLevel(text("4294967296")), none},
        {"another type", {}, userLevel(other()), none},
        // The machine's value wins where it is set; one the browsers cannot convert is not.
        {"machine on, user off", userLevel(number(1)), userLevel(number(0)), none},
        {"machine off, user on", userLevel(number(0)), userLevel(number(1)), byUserLevel},
        {"machine of another type, user off", userLevel(other()), userLevel(number(0)),
         byUserLevel},
        // NativeMessagingBlocklist, and the allowlist that lifts it.
        {"blocklist names the host", {}, blocking(list({"a.b", host})), byBlocklist},
        {"blocklist holds *", {}, blocking(list({"*"})), byBlocklist},
        {"blocklist names others", {}, blocking(list({"a.b", "vn.kelvora"})), none},
        {"blocklist empty", {}, blocking({}), none},
        {"a name differing in case is another host",
         {},
         blocking(list({"VN.KELVORA.WINDOWS"})),
         none},
        {"allowlist lifts *", {}, blockingAndAllowing(list({"*"}), list({"a.b", host})), none},
        {"allowlist lifts the host's own entry",
         {},
         blockingAndAllowing(list({host}), list({host})),
         none},
        {"allowlist of others", {}, blockingAndAllowing(list({"*"}), list({"a.b"})), byBlocklist},
        {"allowlist holding * lifts nothing",
         {},
         blockingAndAllowing(list({"*"}), list({"*"})),
         byBlocklist},
        {"allowlist alone", {}, allowing(list({host})), none},
        {"machine allowlist lifts a user blocklist", allowing(list({host})), blocking(list({"*"})),
         none},
        {"machine allowlist lifts a machine blocklist",
         blockingAndAllowing(list({"*"}), list({host})),
         {},
         none},
        // A user allowlist does not outrank a machine blocklist (see host_policy.hpp).
        {"user allowlist under a machine blocklist", blocking(list({"*"})), allowing(list({host})),
         byBlocklist},
        // Lists from two hives are not merged: the machine's stands alone.
        {"machine blocklist of others hides the user's", blocking(list({"a.b"})),
         blocking(list({"*"})), none},
        {"an empty machine blocklist hides the user's", blocking({}), blocking(list({"*"})), none},
        {"machine allowlist of others hides the user's", allowing(list({"a.b"})),
         blockingAndAllowing(list({"*"}), list({host})), byBlocklist},
        // The items are the values with decimal names and text types; others are skipped.
        {"an item of another type",
         {},
         blocking({{"1", number(0)}, {"2", other()}, {"3", text("a.b")}}),
         none},
        {"an item with a name that is no number", {}, blocking({{"x", text("*")}}), none},
        {"items need no order",
         {},
         blocking({{"7", text("a.b")}, {"-2", text(host)}}),
         byBlocklist},
        {"an allowed item of another type",
         {},
         blockingAndAllowing(list({"*"}), {{"1", number(1)}}),
         byBlocklist},
        {"both policies", {}, both, byBoth},
    };
    for (const auto& c : cases) EXPECT_EQ(hostBlock(c.machine, c.user, host), c.block) << c.what;
}

TEST(HostPolicy, TheWarningNamesEachBrowserAndPolicyAndAsksAnAdministrator) {
    const std::string ask = "Cần quản trị viên cho phép vn.kelvora.windows.";
    const struct {
        const char* what;
        std::vector<BrowserHostBlock> browsers;
        std::string warning;
    } cases[] = {
        {"no browser", {}, ""},
        {"neither blocked", {{"Chrome", none}, {"Edge", none}}, ""},
        {"Chrome by user-level hosts",
         {{"Chrome", byUserLevel}, {"Edge", none}},
         "Lưu ý: chính sách NativeMessagingUserLevelHosts khiến Chrome bỏ qua kết nối này. " + ask},
        {"Edge by the blocklist",
         {{"Chrome", none}, {"Edge", byBlocklist}},
         "Lưu ý: chính sách NativeMessagingBlocklist khiến Edge bỏ qua kết nối này. " + ask},
        {"Chrome by both",
         {{"Chrome", byBoth}, {"Edge", none}},
         "Lưu ý: chính sách NativeMessagingUserLevelHosts và NativeMessagingBlocklist khiến "
         "Chrome bỏ qua kết nối này. " +
             ask},
        {"both browsers by one policy",
         {{"Chrome", byBlocklist}, {"Edge", byBlocklist}},
         "Lưu ý: chính sách NativeMessagingBlocklist khiến Chrome và Edge bỏ qua kết nối này. " +
             ask},
        {"each browser by its own policy",
         {{"Chrome", byUserLevel}, {"Edge", byBlocklist}},
         "Lưu ý: chính sách NativeMessagingUserLevelHosts khiến Chrome bỏ qua kết nối này. "
         "Lưu ý: chính sách NativeMessagingBlocklist khiến Edge bỏ qua kết nối này. " +
             ask},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ignoredHostWarning(c.browsers, host), c.warning) << c.what;
}

} // namespace
