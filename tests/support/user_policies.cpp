#include "support/user_policies.hpp"

#include "support/system_root.hpp"
#include "support/windows.hpp"

namespace kelvora::test {

namespace {

const std::string policies = R"(SOFTWARE\Policies)";
const std::string names[] = {"NativeMessagingUserLevelHosts", "NativeMessagingBlocklist",
                             "NativeMessagingAllowlist"};

struct Where {
    std::string vendor, browser; // below SOFTWARE\Policies
};
const Where where[] = {{"Google", R"(Google\Chrome)"}, {"Microsoft", R"(Microsoft\Edge)"}};

std::string key(Browser browser) {
    return policies + "\\" + where[static_cast<int>(browser)].browser;
}

bool keyExists(const std::string& path) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

bool hasValue(const std::string& path, const std::string& name) {
    return RegGetValueW(HKEY_CURRENT_USER, wide(path).c_str(), wide(name).c_str(), RRF_RT_ANY,
                        nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The system's own reg.exe, on this user's hive: empty when it succeeded, else what it
// was asked and what it said.
std::string reg(const std::string& arguments) {
    Launch launch;
    launch.program = systemFolder() + "\\reg.exe";
    launch.commandLine = "\"" + launch.program + "\" " + arguments;
    launch.input = std::string();
    const Outcome done = run(launch);
    if (done.finished && done.exitCode == 0) return {};
    return "reg " + arguments + " (exit " + std::to_string(done.exitCode) + "): " + done.output;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

} // namespace

UserPolicies::UserPolicies() {
    for (const Browser browser : {Browser::Chrome, Browser::Edge})
        for (const std::string& name : names)
            if (hasValue(key(browser), name) || keyExists(key(browser) + "\\" + name))
                unusable_ = "this user has a policy " + name + " of their own; it stays untouched";
    if (!unusable_.empty()) return;
    for (const Where& w : where) {
        for (const std::string& path : {policies + "\\" + w.vendor, policies + "\\" + w.browser})
            if (!keyExists(path)) {
                made_.push_back(path);
                break; // removing the outer removes the inner
            }
    }
    // Can this user write there? Making the browsers' keys asks the system.
    for (const Where& w : where) {
        HKEY made = nullptr;
        const LSTATUS status =
            RegCreateKeyExW(HKEY_CURRENT_USER, wide(policies + "\\" + w.browser).c_str(), 0,
                            nullptr, 0, KEY_SET_VALUE, nullptr, &made, nullptr);
        if (status != ERROR_SUCCESS) {
            unusable_ = "this user may not write below HKCU\\" + policies + " (code " +
                        std::to_string(status) + ")";
            return;
        }
        RegCloseKey(made);
    }
}

UserPolicies::~UserPolicies() {
    if (unusable_.starts_with("this user has")) return;
    clear();
    for (const std::string& path : made_) reg("delete " + quoted("HKCU\\" + path) + " /f");
}

std::string UserPolicies::clear() {
    std::string failed;
    for (const Browser browser : {Browser::Chrome, Browser::Edge}) {
        const std::string at = "HKCU\\" + key(browser);
        if (hasValue(key(browser), names[0]))
            failed += reg("delete " + quoted(at) + " /v " + names[0] + " /f");
        for (const std::string& list : {names[1], names[2]})
            if (keyExists(key(browser) + "\\" + list))
                failed += reg("delete " + quoted(at + "\\" + list) + " /f");
    }
    return failed;
}

std::string UserPolicies::userLevelHosts(Browser browser, const std::string& type,
                                         const std::string& data) {
    return reg("add " + quoted("HKCU\\" + key(browser)) + " /v " + names[0] + " /t " + type +
               " /d " + quoted(data) + " /f");
}

std::string UserPolicies::blocklist(Browser browser, const std::vector<std::string>& items) {
    return list(browser, names[1], items);
}

std::string UserPolicies::allowlist(Browser browser, const std::vector<std::string>& items) {
    return list(browser, names[2], items);
}

std::string UserPolicies::listValue(Browser browser, const std::string& list,
                                    const std::string& name, const std::string& type,
                                    const std::string& data) {
    return reg("add " + quoted("HKCU\\" + key(browser) + "\\" + list) + " /v " + quoted(name) +
               " /t " + type + " /d " + quoted(data) + " /f");
}

std::string UserPolicies::list(Browser browser, const std::string& list,
                               const std::vector<std::string>& items) {
    if (items.empty()) return reg("add " + quoted("HKCU\\" + key(browser) + "\\" + list) + " /f");
    std::string failed;
    for (std::size_t i = 0; i < items.size(); ++i)
        failed += listValue(browser, list, std::to_string(i + 1), "REG_SZ", items[i]);
    return failed;
}

} // namespace kelvora::test
