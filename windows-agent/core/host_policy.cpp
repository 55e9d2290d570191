#include "core/host_policy.hpp"

#include "core/messages.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kelvora {

namespace {

// A whole decimal number that fits a signed 32-bit int, with an optional sign, as the
// browsers parse a number held in a text: no spaces, nothing after the digits.
bool isWholeNumber(std::string_view text, std::int64_t& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
    }
    value = negative ? -magnitude : magnitude;
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

// A boolean policy: nothing when the value is missing or of a type the browsers do not
// convert.
std::optional<bool> boolean(const std::optional<RegistryValue>& value) {
    if (!value) return std::nullopt;
    std::int64_t number = 0;
    switch (value->type) {
    case RegistryValue::Type::Number:
        return value->number != 0;
    case RegistryValue::Type::Text:
        if (isWholeNumber(value->text, number)) return number != 0;
        return std::nullopt;
    case RegistryValue::Type::Other:
        break;
    }
    return std::nullopt;
}

// Whether a list policy holds the name: among its values, those with decimal names and
// text types.
bool holds(const std::vector<NamedRegistryValue>& list, std::string_view name) {
    return std::ranges::any_of(list, [&](const NamedRegistryValue& item) {
        std::int64_t index = 0;
        return isWholeNumber(item.name, index) && item.value.type == RegistryValue::Type::Text &&
               item.value.text == name;
    });
}

// A list policy in force and how strong its source is: the machine's when it sets it,
// else the user's.
struct ListInForce {
    const std::vector<NamedRegistryValue>* items = nullptr;
    bool fromMachine = false;
};

ListInForce inForce(const std::optional<std::vector<NamedRegistryValue>>& machine,
                    const std::optional<std::vector<NamedRegistryValue>>& user) {
    if (machine) return {&*machine, true};
    if (user) return {&*user, false};
    return {};
}

bool blocklisted(const HostPolicies& machine, const HostPolicies& user, std::string_view host) {
    const ListInForce blocklist = inForce(machine.blocklist, user.blocklist);
    if (!blocklist.items || !(holds(*blocklist.items, host) || holds(*blocklist.items, "*")))
        return false;
    const ListInForce allowlist = inForce(machine.allowlist, user.allowlist);
    const bool strongEnough = allowlist.fromMachine || !blocklist.fromMachine;
    return !(allowlist.items && strongEnough && holds(*allowlist.items, host));
}

std::string joined(const std::vector<std::string_view>& names) {
    std::string out;
    for (const std::string_view name : names) {
        if (!out.empty()) out += messages::listAnd;
        out += name;
    }
    return out;
}

std::string policyNames(const HostBlock& block) {
    std::vector<std::string_view> names;
    if (block.userLevelHosts) names.push_back(userLevelHostsName);
    if (block.blocklist) names.push_back(blocklistName);
    return joined(names);
}

} // namespace

HostBlock hostBlock(const HostPolicies& machine, const HostPolicies& user, std::string_view host) {
    // A machine value that the browsers cannot convert is not set, so the user's counts.
    const std::optional<bool> machineLevel = boolean(machine.userLevelHosts);
    const std::optional<bool> userLevel =
        machineLevel ? machineLevel : boolean(user.userLevelHosts);
    return {userLevel == false, blocklisted(machine, user, host)};
}

std::string ignoredHostWarning(std::span<const BrowserHostBlock> browsers, std::string_view host) {
    // One sentence per set of policies, naming together the browsers it holds for.
    std::vector<std::pair<HostBlock, std::vector<std::string_view>>> groups;
    for (const BrowserHostBlock& browser : browsers) {
        if (!browser.block) continue;
        const auto group =
            std::ranges::find(groups, browser.block, [](const auto& g) { return g.first; });
        if (group != groups.end())
            group->second.push_back(browser.browser);
        else
            groups.push_back({browser.block, {browser.browser}});
    }
    if (groups.empty()) return {};
    std::string out;
    for (const auto& [block, names] : groups)
        out += messages::fill(messages::hostIgnored, {policyNames(block), joined(names)}) + " ";
    return out + messages::fill(messages::askAdministrator, {host});
}

} // namespace kelvora
