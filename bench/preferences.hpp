#pragma once
// A browser profile's preference file as the benchmarks read it: a synthetic but
// realistic document, and the record that discovery decodes from it.

#include "core/json.hpp"

#include <cstddef>
#include <map>
#include <string>

namespace kelvora::bench {

struct ManifestRecord {
    std::string Name;
    std::string Version;
};

struct ExtensionEntry {
    std::string Path;
    ManifestRecord Manifest;
};

struct ExtensionsRecord {
    std::map<std::string, ExtensionEntry> Settings;
};

struct PreferencesRecord {
    ExtensionsRecord Extensions;
};

// About `bytes` long (never shorter), the same for the same size: what Chrome writes for
// a well-used profile, compact, with extension entries, site settings, sessions and
// translations in Vietnamese, escapes included. `extensions` entries hold a manifest.
std::string syntheticPreferences(std::size_t bytes, std::size_t extensions = 400);

} // namespace kelvora::bench

namespace kelvora::json {

template <>
struct Schema<bench::ManifestRecord> {
    static constexpr auto fields = std::tuple{field("name", &bench::ManifestRecord::Name),
                                              field("version", &bench::ManifestRecord::Version)};
};

template <>
struct Schema<bench::ExtensionEntry> {
    static constexpr auto fields = std::tuple{field("path", &bench::ExtensionEntry::Path),
                                              field("manifest", &bench::ExtensionEntry::Manifest)};
};

template <>
struct Schema<bench::ExtensionsRecord> {
    static constexpr auto fields =
        std::tuple{field("settings", &bench::ExtensionsRecord::Settings)};
};

template <>
struct Schema<bench::PreferencesRecord> {
    static constexpr auto fields =
        std::tuple{field("extensions", &bench::PreferencesRecord::Extensions)};
};

} // namespace kelvora::json
