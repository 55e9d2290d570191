// A browser profile's preference files, which come from outside and have no size limit,
// read the way profile discovery reads them. Input fields (cut at NUL, which no JSON
// document holds): Preferences, Secure Preferences, and the manifest.json found in any
// extension folder, all in the one Chrome profile "Default" of an in-memory machine.
//
// Properties: each file has those of every JSON record (json_checks.hpp) in the record
// shape discovery reads, and extensionSettings gives exactly what that record holds, or
// fails exactly when decoding reports an error; a file without escapes holds every decoded
// text as it is; discover lists, sorted and without repeats, exactly the ids that a plain
// reading of the rules takes from the two files (a-p id, a name that contains "kelvora"
// in any case, from manifest.json only for an empty name and an absolute folder), or the
// one entry asking for an id, each with the prefilled configuration; and it opens
// manifest.json only in those folders.

#include "core/discovery.hpp"
#include "core/extension_records.hpp"
#include "core/json.hpp"
#include "core/messages.hpp"
#include "core/utf8.hpp"
#include "core/winpath.hpp"
#include "fuzz.hpp"
#include "json_checks.hpp"
#include "oracles.hpp"

#include <map>
#include <optional>
#include <set>

namespace {

using namespace kelvora;

const std::string localAppData = R"(C:\Users\An\AppData\Local)";
const std::string chrome = R"(C:\Program Files\Google\Chrome\Application\chrome.exe)";
const std::string userData = localAppData + R"(\Google\Chrome\User Data)";
const std::string profileFolder = userData + R"(\Default)";

// One Chrome installed for the machine, its one profile, and whatever the input says the
// files hold. It remembers which manifest.json files discovery opened.
class OneProfile final : public DiscoverySystem {
public:
    std::optional<std::string> preferences, securePreferences, manifest;
    mutable std::set<std::string> manifestsRead;

    std::string environment(std::string_view name) const override {
        if (name == "LOCALAPPDATA") return localAppData;
        if (name == "ProgramFiles") return R"(C:\Program Files)";
        return "";
    }
    bool exists(const std::string& path) const override { return path == chrome; }
    std::vector<DirectoryEntry> list(const std::string& path) const override {
        if (path != userData) return {};
        return {{"Default", true}, {"Guest Profile", true}, {"Profile 1", false}};
    }
    std::optional<std::string> read(const std::string& path) const override {
        if (path == profileFolder + R"(\Preferences)") return preferences;
        if (path == profileFolder + R"(\Secure Preferences)") return securePreferences;
        if (path.ends_with(R"(\manifest.json)")) {
            manifestsRead.insert(path);
            return manifest;
        }
        return std::nullopt;
    }
};

// In a file without escapes and with valid UTF-8, every decoded text stands in the file
// as it is, between quotation marks: the reader invents and changes nothing.
void checkFoundIn(std::string_view file, const std::string& text) {
    if (file.find('\\') != std::string_view::npos || utf8::sanitized(file) != file) return;
    FUZZ_CHECK(file.find("\"" + text + "\"") != std::string_view::npos);
}

// The record's properties, and extensionSettings against decoding the record directly.
// Gives the settings discovery works with, none when the file does not decode.
std::map<std::string, ExtensionSettings> checkFile(std::string_view file) {
    ProfilePreferences before;
    before.Extensions.Settings["abcdefghijklmnopabcdefghijklmnop"] = {"C:\\x", {"Kelvora", "1"}};
    fuzz::checkJsonRecord(file, before);

    ProfilePreferences record;
    const Status decoded = json::decode(file, record);
    const auto settings = extensionSettings(file);
    FUZZ_CHECK(settings.has_value() == decoded.has_value());
    if (!settings) return {};
    FUZZ_CHECK(json::encode(*settings) == json::encode(record.Extensions.Settings));
    for (const auto& [id, entry] : *settings) {
        checkFoundIn(file, id);
        if (!entry.Path.empty()) checkFoundIn(file, entry.Path);
        if (!entry.Manifest.Name.empty()) checkFoundIn(file, entry.Manifest.Name);
        if (!entry.Manifest.Version.empty()) checkFoundIn(file, entry.Manifest.Version);
    }
    return *settings;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> parts = fuzz::fields(fuzz::text(data, size));
    OneProfile machine;
    machine.preferences = std::string(parts[0]);
    if (parts.size() > 1) machine.securePreferences = std::string(parts[1]);
    if (parts.size() > 2) machine.manifest = std::string(parts[2]);

    // What a plain reading of the rules takes, and which manifests it needs to open.
    std::set<std::string> ids;
    std::set<std::string> manifestsNeeded;
    for (const auto& file : {machine.preferences, machine.securePreferences}) {
        if (!file) continue;
        for (const auto& [id, entry] : checkFile(*file)) {
            std::string name = entry.Manifest.Name;
            if (name.empty() && fuzz::absoluteExtensionFolder(entry.Path)) {
                manifestsNeeded.insert(winpath::join({entry.Path, "manifest.json"}));
                name = machine.manifest ? manifestName(*machine.manifest) : "";
            }
            if (fuzz::extensionId(id) && fuzz::namesKelvora(name)) ids.insert(id);
        }
    }

    const std::vector<Installation> found = discover(machine);
    for (const std::string& path : machine.manifestsRead)
        FUZZ_CHECK(manifestsNeeded.contains(path));
    const std::string profileLabel = "Chrome" + std::string(messages::labelSeparator) + "Default";
    if (ids.empty()) {
        FUZZ_CHECK(found.size() == 1);
        FUZZ_CHECK(found[0].Label == profileLabel + std::string(messages::enterExtensionId));
        FUZZ_CHECK(found[0].Config.ExtensionID.empty());
    } else {
        FUZZ_CHECK(found.size() == ids.size());
        auto id = ids.begin();
        for (const Installation& entry : found) {
            FUZZ_CHECK(entry.Config.ExtensionID == *id);
            FUZZ_CHECK(entry.Label == profileLabel + std::string(messages::labelSeparator) + *id);
            ++id;
        }
    }
    for (const Installation& entry : found) {
        const Config& c = entry.Config;
        FUZZ_CHECK(c.Browser == chrome && c.Profile == "Default" && c.Token.empty() && !c.Enabled);
        FUZZ_CHECK((c.Times == std::vector<std::string>{"11:59:59", "23:59:59"}));
    }
    return 0;
}
