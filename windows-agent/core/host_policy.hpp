#pragma once
// Whether a browser's enterprise policies make it ignore the agent's per-user registration,
// decided from the registry values that the policies are read from. Chrome and Edge read
// them alike, from SOFTWARE\Policies\<browser> in HKLM (the machine's policy) and in HKCU
// (the user's):
//
// - NativeMessagingUserLevelHosts, a boolean: false means only hosts registered for the
//   whole machine are looked up, so a registration under HKCU is never found.
// - NativeMessagingBlocklist, a list of host names, "*" for all: a listed host is refused
//   unless NativeMessagingAllowlist, a list of the same form, names it. The allowlist
//   takes no "*".
//
// The values are taken as the browsers convert them: a boolean is a REG_DWORD, or a
// REG_SZ or REG_EXPAND_SZ that holds a whole decimal number, and is false when it is 0; a
// list is a subkey whose values with decimal names and text types are its items (others
// are skipped); anything else is not set.
//
// Where both hives set a policy, the machine's value is used and the user's is dropped:
// the browsers merge lists only from sources of one scope, so never a machine list with a
// user list. An allowlist counts only from a hive at least as strong as the blocklist in
// force. By default a user allowlist would still lift a machine blocklist, but where the
// administrator turns on atomic policy groups (PolicyAtomicGroupsEnabled), a group's
// values from a weaker source are dropped, and nothing here reads which groups a browser
// has. A warning that proves needless is better than a registration reported working that
// the browser refuses.

#include "core/registry_value.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// Where each browser reads its policies, in HKLM and in HKCU, in the order the installer
// reports them; and the names of the three policies there (the lists are subkeys).
struct BrowserPolicyKey {
    std::string_view browser;
    std::string_view key;
};
inline constexpr BrowserPolicyKey policyKeys[] = {
    {"Chrome", R"(SOFTWARE\Policies\Google\Chrome)"},
    {"Edge", R"(SOFTWARE\Policies\Microsoft\Edge)"},
};
inline constexpr std::string_view userLevelHostsName = "NativeMessagingUserLevelHosts";
inline constexpr std::string_view blocklistName = "NativeMessagingBlocklist";
inline constexpr std::string_view allowlistName = "NativeMessagingAllowlist";

// What one hive holds under one browser's policy key. A list is the values of its subkey,
// or nothing when there is no subkey; an empty subkey is an empty list, and set.
struct HostPolicies {
    std::optional<RegistryValue> userLevelHosts;
    std::optional<std::vector<NamedRegistryValue>> blocklist;
    std::optional<std::vector<NamedRegistryValue>> allowlist;
};

// The policies by which a browser ignores the host; none set means it does not.
struct HostBlock {
    bool userLevelHosts = false;
    bool blocklist = false;

    explicit operator bool() const { return userLevelHosts || blocklist; }
    bool operator==(const HostBlock&) const = default;
};

HostBlock hostBlock(const HostPolicies& machine, const HostPolicies& user, std::string_view host);

// One browser, by the name a user knows it by, and what blocks the host there.
struct BrowserHostBlock {
    std::string_view browser;
    HostBlock block;
};

// The installer's warning for the browsers that ignore the host: which browser, by which
// policy, and that an administrator must allow it. Empty when no browser does.
std::string ignoredHostWarning(std::span<const BrowserHostBlock> browsers, std::string_view host);

} // namespace kelvora
