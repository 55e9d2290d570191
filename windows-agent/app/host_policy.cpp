#include "app/host_policy.hpp"

#include "core/host_policy.hpp"
#include "core/native_host.hpp"
#include "platform/registry.hpp"

namespace kelvora {

namespace {

using platform::Hive;

HostPolicies readPolicies(Hive hive, std::string_view key) {
    const std::string path(key);
    return {platform::readRegistryValue(hive, path, userLevelHostsName),
            platform::readRegistryValues(hive, path + "\\" + std::string(blocklistName)),
            platform::readRegistryValues(hive, path + "\\" + std::string(allowlistName))};
}

} // namespace

std::string ignoredHostWarning() {
    std::vector<BrowserHostBlock> browsers;
    for (const BrowserPolicyKey& browser : policyKeys)
        browsers.push_back(
            {browser.browser, hostBlock(readPolicies(Hive::LocalMachine, browser.key),
                                        readPolicies(Hive::CurrentUser, browser.key), hostName)});
    return ignoredHostWarning(browsers, hostName);
}

} // namespace kelvora
