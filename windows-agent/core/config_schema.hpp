#pragma once
// How a Config is read from and written to JSON: the keys are the field names.

#include "core/config.hpp"
#include "core/json.hpp"

namespace kelvora::json {

template <>
struct Schema<Config> {
    static constexpr auto fields = std::tuple{
        field("Browser", &Config::Browser), field("Profile", &Config::Profile),
        field("ExtensionID", &Config::ExtensionID), field("Times", &Config::Times),
        field("Token", &Config::Token), field("Enabled", &Config::Enabled)};
};

} // namespace kelvora::json
