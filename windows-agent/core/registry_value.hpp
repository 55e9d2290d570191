#pragma once
// One registry value as the platform reads it, typed only as far as its readers care:
// a text (REG_SZ or REG_EXPAND_SZ, in UTF-8, without its terminating zeros), a 32-bit
// number (REG_DWORD), or anything else.

#include <cstdint>
#include <string>

namespace kelvora {

struct RegistryValue {
    enum class Type { Text, Number, Other };
    Type type = Type::Other;
    std::string text;
    std::uint32_t number = 0;

    bool operator==(const RegistryValue&) const = default;
};

struct NamedRegistryValue {
    std::string name;
    RegistryValue value;
};

} // namespace kelvora
