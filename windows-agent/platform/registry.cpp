#include "platform/registry.hpp"

#include "platform/advapi.hpp"
#include "platform/win32.hpp"

#include <cstring>

namespace kelvora::platform {

namespace {

// An open key, closed when it goes out of scope.
class Key {
public:
    Key(const win32::Advapi& api, HKEY key) : api_(api), key_(key) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() { api_.regCloseKey(key_); }
    HKEY get() const { return key_; }

private:
    const win32::Advapi& api_;
    HKEY key_;
};

std::optional<Key> open(const win32::Advapi& api, Hive hive, std::string_view path) {
    const HKEY root = hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    const std::wstring name = win32::wide(path);
    HKEY key = nullptr;
    if (api.regOpenKey(root, name.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return std::nullopt;
    return std::optional<Key>(std::in_place, api, key);
}

// The data as its type says, the text up to its first zero, as the browsers take it.
RegistryValue typed(DWORD type, const std::vector<wchar_t>& data, DWORD size) {
    RegistryValue value;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        const std::wstring_view all(data.data(), size / sizeof(wchar_t));
        value.type = RegistryValue::Type::Text;
        value.text = win32::narrow(all.substr(0, all.find(L'\0')));
    } else if ((type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN) && size == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, bytes, sizeof number);
        value.type = RegistryValue::Type::Number;
        value.number = type == REG_DWORD ? number : __builtin_bswap32(number);
    }
    return value;
}

// Room for `bytes` of data, in whole UTF-16 units.
std::vector<wchar_t> buffer(DWORD bytes) {
    return std::vector<wchar_t>(bytes / sizeof(wchar_t) + 1);
}

} // namespace

std::optional<RegistryValue> readRegistryValue(Hive hive, std::string_view key,
                                               std::string_view name) {
    const win32::Advapi* api = win32::advapi();
    if (!api) return std::nullopt;
    const std::optional<Key> opened = open(*api, hive, key);
    if (!opened) return std::nullopt;
    const std::wstring valueName = win32::wide(name);
    DWORD type = 0, size = 0;
    if (api->regQueryValue(opened->get(), valueName.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The value may grow between the two calls; a second that finds it larger gives up.
    std::vector<wchar_t> data = buffer(size);
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (api->regQueryValue(opened->get(), valueName.c_str(), nullptr, &type,
                           reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    return typed(type, data, size);
}

std::optional<std::vector<NamedRegistryValue>> readRegistryValues(Hive hive, std::string_view key) {
    const win32::Advapi* api = win32::advapi();
    if (!api) return std::nullopt;
    const std::optional<Key> opened = open(*api, hive, key);
    if (!opened) return std::nullopt;
    DWORD count = 0, longestName = 0, largestData = 0;
    if (api->regQueryInfoKey(opened->get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &count, &longestName, &largestData, nullptr, nullptr) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<NamedRegistryValue> values;
    std::wstring name(longestName + 1, L'\0');
    std::vector<wchar_t> data = buffer(largestData);
    // As many values as the key held when asked; one added since is not looked for.
    for (DWORD index = 0; index < count; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0, size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        const LSTATUS status =
            api->regEnumValue(opened->get(), index, name.data(), &nameLength, nullptr, &type,
                              reinterpret_cast<BYTE*>(data.data()), &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) continue;
        values.push_back(
            {win32::narrow(std::wstring_view(name.data(), nameLength)), typed(type, data, size)});
    }
    return values;
}

} // namespace kelvora::platform
