#pragma once
// What discovery reads from a browser profile's preference files and from an extension's
// manifest.json. Only these members are decoded; everything else in the files is skipped.
// The browsers write the keys in lower case; the reader matches them without case anyway.

#include "core/error.hpp"
#include "core/json.hpp"

#include <map>
#include <string>
#include <string_view>

namespace kelvora {

struct ExtensionManifest {
    std::string Name;
    std::string Version; // decoded with the record, used nowhere
};

struct ExtensionSettings {
    std::string Path; // the extension's folder
    ExtensionManifest Manifest;
};

struct ProfileExtensions {
    std::map<std::string, ExtensionSettings> Settings; // by extension id
};

struct ProfilePreferences {
    ProfileExtensions Extensions;
};

struct ManifestFile {
    std::string Name;
};

// The extensions of a preference file ("Preferences" or "Secure Preferences") by id. A
// file that is not JSON, or in which any decoded member has the wrong kind, gives its error
// and no extensions; one without an extensions member (or a null one) gives none.
Result<std::map<std::string, ExtensionSettings>> extensionSettings(std::string_view document);

// The top-level name of a manifest.json as far as it decodes: a file that is not JSON, or
// whose name is missing or not text, gives empty text. Faults are not reported.
std::string manifestName(std::string_view document);

} // namespace kelvora

namespace kelvora::json {

template <>
struct Schema<ExtensionManifest> {
    static constexpr auto fields = std::tuple{field("name", &ExtensionManifest::Name),
                                              field("version", &ExtensionManifest::Version)};
};

template <>
struct Schema<ExtensionSettings> {
    static constexpr auto fields = std::tuple{field("path", &ExtensionSettings::Path),
                                              field("manifest", &ExtensionSettings::Manifest)};
};

template <>
struct Schema<ProfileExtensions> {
    static constexpr auto fields = std::tuple{field("settings", &ProfileExtensions::Settings)};
};

template <>
struct Schema<ProfilePreferences> {
    static constexpr auto fields = std::tuple{field("extensions", &ProfilePreferences::Extensions)};
};

template <>
struct Schema<ManifestFile> {
    static constexpr auto fields = std::tuple{field("name", &ManifestFile::Name)};
};

} // namespace kelvora::json
