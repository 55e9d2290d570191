#include "core/config_file.hpp"

#include "core/config_schema.hpp"

namespace kelvora {

std::string configText(const Config& config) {
    return json::encode(config, json::Layout::Indented);
}

Result<Config> parseConfig(std::string_view text) {
    Config config;
    if (auto decoded = json::decode(text, config); !decoded)
        return std::unexpected(decoded.error());
    if (auto valid = validate(config); !valid) return std::unexpected(valid.error());
    return config;
}

} // namespace kelvora
