// A browser profile's Preferences or Secure Preferences file, which comes from outside and
// has no size limit, decoded into the record shape that profile discovery reads:
//   {extensions: {settings: {<id>: {path, manifest: {name, version}}}}}
// Members are matched without regard to case; a wrong kind anywhere fails the file.
//
// Properties: those of every JSON record (json_checks.hpp), against the separate grammar;
// and a file whose decoding reports no error has every value the record holds in it: each
// id, path, name and version stands in the file as it is, when the file has no escapes.

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "fuzz.hpp"
#include "json_checks.hpp"

#include <map>

namespace {

struct ManifestPart {
    std::string Name;
    std::string Version;
    bool operator==(const ManifestPart&) const = default;
};

struct ExtensionPart {
    std::string Path;
    ManifestPart Manifest;
    bool operator==(const ExtensionPart&) const = default;
};

struct ExtensionsPart {
    std::map<std::string, ExtensionPart> Settings;
    bool operator==(const ExtensionsPart&) const = default;
};

struct PreferencesFile {
    ExtensionsPart Extensions;
    bool operator==(const PreferencesFile&) const = default;
};

} // namespace

namespace kelvora::json {

template <>
struct Schema<ManifestPart> {
    static constexpr auto fields =
        std::tuple{field("name", &ManifestPart::Name), field("version", &ManifestPart::Version)};
};
template <>
struct Schema<ExtensionPart> {
    static constexpr auto fields = std::tuple{field("path", &ExtensionPart::Path),
                                              field("manifest", &ExtensionPart::Manifest)};
};
template <>
struct Schema<ExtensionsPart> {
    static constexpr auto fields = std::tuple{field("settings", &ExtensionsPart::Settings)};
};
template <>
struct Schema<PreferencesFile> {
    static constexpr auto fields = std::tuple{field("extensions", &PreferencesFile::Extensions)};
};

} // namespace kelvora::json

namespace {

using namespace kelvora;

// In a file without escapes and with valid UTF-8, every decoded text stands in the file
// as it is, between quotation marks: the reader invents and changes nothing.
void checkFoundIn(std::string_view file, const std::string& text) {
    if (file.find('\\') != std::string_view::npos || utf8::sanitized(file) != file) return;
    FUZZ_CHECK(file.find("\"" + text + "\"") != std::string_view::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file = fuzz::text(data, size);
    PreferencesFile before;
    before.Extensions.Settings["abcdefghijklmnopabcdefghijklmnop"] = {"C:\\x", {"Kelvora", "1"}};
    fuzz::checkJsonRecord(file, before);

    PreferencesFile record;
    if (!json::decode(file, record)) return 0;
    for (const auto& [id, entry] : record.Extensions.Settings) {
        checkFoundIn(file, id);
        if (!entry.Path.empty()) checkFoundIn(file, entry.Path);
        if (!entry.Manifest.Name.empty()) checkFoundIn(file, entry.Manifest.Name);
        if (!entry.Manifest.Version.empty()) checkFoundIn(file, entry.Manifest.Version);
    }
    return 0;
}
