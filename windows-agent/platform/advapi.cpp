#include "platform/advapi.hpp"

#include "platform/system_library.hpp"

namespace kelvora::platform::win32 {

namespace {

Advapi functions{};
bool loaded = false;

} // namespace

const Advapi* advapi() {
    if (loaded) return &functions;
    const HMODULE library = loadSystemLibrary(L"advapi32.dll");
    if (!library) return nullptr;
    Advapi& f = functions;
    loaded = bind(library, "OpenProcessToken", f.openProcessToken) &&
             bind(library, "GetTokenInformation", f.getTokenInformation) &&
             bind(library, "ConvertSidToStringSidW", f.convertSidToStringSid) &&
             bind(library, "SystemFunction036", f.genRandom) &&
             bind(library, "RegOpenKeyExW", f.regOpenKey) &&
             bind(library, "RegQueryInfoKeyW", f.regQueryInfoKey) &&
             bind(library, "RegEnumValueW", f.regEnumValue) &&
             bind(library, "RegQueryValueExW", f.regQueryValue) &&
             bind(library, "RegCloseKey", f.regCloseKey);
    return loaded ? &functions : nullptr;
}

} // namespace kelvora::platform::win32
