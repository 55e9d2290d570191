#include "core/discovery.hpp"

#include "core/ascii.hpp"
#include "core/extension_records.hpp"
#include "core/messages.hpp"
#include "core/patterns.hpp"
#include "core/utf8.hpp"
#include "core/winpath.hpp"

#include <algorithm>
#include <set>

namespace kelvora {

namespace {

struct Browser {
    std::string_view name;       // shown in the labels
    std::string_view executable; // below a base folder
    std::string_view userData;   // below LOCALAPPDATA
};

// Relative paths are kept with forward slashes; joining writes every separator as a
// backslash.
constexpr Browser browsers[] = {
    {"Chrome", "Google/Chrome/Application/chrome.exe", "Google/Chrome/User Data"},
    {"Edge", "Microsoft/Edge/Application/msedge.exe", "Microsoft/Edge/User Data"},
};

// A per-user install below LOCALAPPDATA wins over a machine-wide one.
constexpr std::string_view executableBases[] = {"LOCALAPPDATA", "ProgramFiles",
                                                "ProgramFiles(x86)"};

constexpr std::string_view preferenceFiles[] = {"Preferences", "Secure Preferences"};

// The variables are read again for every browser: nothing is kept between look-ups.
std::optional<std::string> findExecutable(const DiscoverySystem& system, const Browser& browser) {
    for (const std::string_view base : executableBases) {
        std::string path = winpath::join({system.environment(base), browser.executable});
        if (system.exists(path)) return path;
    }
    return std::nullopt;
}

Config prefilled(const std::string& executable, const std::string& profile, std::string id) {
    return {executable, profile, std::move(id), {"11:59:59", "23:59:59"}, "", false};
}

std::string label(std::string_view browser, std::string_view profile) {
    std::string text(browser);
    text += messages::labelSeparator;
    text += profile;
    return text;
}

// The Manifest name, or when it is empty the name in the extension folder's own
// manifest.json; a relative Path would be relative to wherever this process happens to
// run, so it is not opened.
std::string extensionName(const DiscoverySystem& system, const ExtensionSettings& extension) {
    if (!extension.Manifest.Name.empty() || !isAbsoluteExtensionPath(extension.Path))
        return extension.Manifest.Name;
    const auto manifest = system.read(winpath::join({extension.Path, "manifest.json"}));
    return manifest ? manifestName(*manifest) : std::string();
}

// One profile folder: an entry for each Kelvora extension of its two preference files,
// an id counted once across both, or a single entry that asks for the id.
void addProfile(const DiscoverySystem& system, const Browser& browser,
                const std::string& executable, const std::string& userData,
                const std::string& profile, std::vector<Installation>& out) {
    const std::string folder = winpath::join({userData, profile});
    std::set<std::string> taken;
    for (const std::string_view file : preferenceFiles) {
        const auto bytes = system.read(winpath::join({folder, file}));
        if (!bytes) continue;
        const auto settings = extensionSettings(*bytes);
        if (!settings) continue;
        for (const auto& [id, extension] : *settings) {
            const std::string name = extensionName(system, extension);
            if (!patterns::extensionId(id) || !namesKelvora(name) || !taken.insert(id).second)
                continue;
            std::string text = label(browser.name, profile);
            text += messages::labelSeparator;
            text += id;
            out.push_back({std::move(text), prefilled(executable, profile, id)});
        }
    }
    if (taken.empty()) {
        std::string text = label(browser.name, profile);
        text += messages::enterExtensionId;
        out.push_back({std::move(text), prefilled(executable, profile, "")});
    }
}

} // namespace

std::vector<Installation> discover(const DiscoverySystem& system) {
    std::vector<Installation> found;
    for (const Browser& browser : browsers) {
        const auto executable = findExecutable(system, browser);
        if (!executable) continue;
        const std::string userData =
            winpath::join({system.environment("LOCALAPPDATA"), browser.userData});
        for (const DirectoryEntry& entry : system.list(userData))
            if (entry.directory && patterns::profile(entry.name))
                addProfile(system, browser, *executable, userData, entry.name, found);
    }
    // std::string compares as unsigned bytes, so this is the UTF-8 byte order. Labels are
    // unique (ids within a profile, profiles within a browser, two browser names), so an
    // unstable sort still gives one order.
    std::ranges::sort(found, {}, &Installation::Label);
    return found;
}

// Full lower-casing is not needed to decide this. The only characters whose lower case is
// "k" are K, k and U+212A KELVIN SIGN; the only ones whose lower case is e, l, v, o, r or a
// are those ASCII letters in either case; and the one character whose lower case is longer
// than one character (U+0130, onto "i" and a combining dot) gives none of these letters.
// So matching the decoded characters with just those folded answers exactly as searching
// the lower-cased name would.
bool namesKelvora(std::string_view name) {
    std::u32string folded;
    for (std::size_t pos = 0; pos < name.size();) {
        char32_t c = utf8::decode(name, pos);
        c = ascii::lower(c);
        if (c == 0x212A) c = U'k';
        folded.push_back(c);
    }
    return folded.find(U"kelvora") != std::u32string::npos;
}

bool isAbsoluteExtensionPath(std::string_view path) {
    if (path.size() >= 2 && winpath::isSeparator(path[0]) && winpath::isSeparator(path[1]))
        return true;
    return path.size() >= 3 && ascii::isLetter(path[0]) && path[1] == ':' &&
           winpath::isSeparator(path[2]);
}

} // namespace kelvora
