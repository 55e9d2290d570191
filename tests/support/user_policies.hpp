#pragma once
// Chrome's and Edge's enterprise policies in this user's own hive (HKCU\SOFTWARE\Policies),
// written through the system's reg.exe for a test and removed after it: the values the
// installer reads to tell whether a browser will ignore the per-user host.

#include "support/launcher.hpp"

#include <string>
#include <vector>

namespace kelvora::test {

enum class Browser { Chrome, Edge };

class UserPolicies {
public:
    // Finds what is there already; writes nothing.
    UserPolicies();
    UserPolicies(const UserPolicies&) = delete;
    UserPolicies& operator=(const UserPolicies&) = delete;
    // Removes the three native-messaging policies of both browsers, and the keys that the
    // test made for them.
    ~UserPolicies();

    // Why a test cannot use them, or empty when it can. Windows lets only administrators
    // write below HKCU\SOFTWARE\Policies (asked of the system by making the key); and a
    // user's own native-messaging policies are never overwritten.
    const std::string& unusable() const { return unusable_; }

    // Each write and the removal give what reg.exe said when it failed, or empty.

    // NativeMessagingUserLevelHosts, of the given registry type and data as reg.exe takes
    // them ("REG_DWORD", "0").
    std::string userLevelHosts(Browser browser, const std::string& type, const std::string& data);
    // A list policy's subkey, its items as REG_SZ values named 1, 2, …; no items makes the
    // subkey alone.
    std::string blocklist(Browser browser, const std::vector<std::string>& items);
    std::string allowlist(Browser browser, const std::vector<std::string>& items);
    // One value of a list policy, of any type.
    std::string listValue(Browser browser, const std::string& list, const std::string& name,
                          const std::string& type, const std::string& data);

    // Removes the three policies of both browsers again.
    std::string clear();

private:
    std::string list(Browser browser, const std::string& list,
                     const std::vector<std::string>& items);

    std::string unusable_;
    // The keys below SOFTWARE\Policies that were not there before, so are removed after.
    std::vector<std::string> made_;
};

} // namespace kelvora::test
