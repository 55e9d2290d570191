#include "core/extension_records.hpp"

namespace kelvora {

Result<std::map<std::string, ExtensionSettings>> extensionSettings(std::string_view document) {
    ProfilePreferences preferences;
    if (auto decoded = json::decode(document, preferences); !decoded)
        return std::unexpected(decoded.error());
    return std::move(preferences.Extensions.Settings);
}

std::string manifestName(std::string_view document) {
    ManifestFile manifest;
    (void)json::decode(document, manifest); // what was decoded is used, faults or not
    return std::move(manifest.Name);
}

} // namespace kelvora
