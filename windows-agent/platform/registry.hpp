#pragma once
// Reading the registry, for what the agent only needs to know and never changes (its own
// keys are written through reg.exe). Through ADVAPI32, loaded on first use.

#include "core/registry_value.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace kelvora::platform {

enum class Hive { LocalMachine, CurrentUser };

// One value of a key (its 64-bit view), or nothing when the key or the value is missing or
// cannot be read: a reader that is refused learns no more than one that finds nothing.
std::optional<RegistryValue> readRegistryValue(Hive hive, std::string_view key,
                                               std::string_view name);

// Every value of a key, in the order the registry gives them, or nothing when the key is
// missing or cannot be opened or measured. A value that changes while it is read is left out.
std::optional<std::vector<NamedRegistryValue>> readRegistryValues(Hive hive, std::string_view key);

} // namespace kelvora::platform
