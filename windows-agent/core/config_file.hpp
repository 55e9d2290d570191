#pragma once
// config.json's text: how a Config is stored, and how stored text becomes one again.

#include "core/config.hpp"

#include <string>
#include <string_view>

namespace kelvora {

// Indented by two spaces, the fields in their declared order, no line break at the end.
std::string configText(const Config& config);

// The text decoded and validated: a Config only when it is one the agent may act on.
Result<Config> parseConfig(std::string_view text);

} // namespace kelvora
