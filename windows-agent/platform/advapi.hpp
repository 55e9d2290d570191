#pragma once
// ADVAPI32's functions, for the platform's own .cpp files. The library is loaded the first
// time a run needs the user's SID, random bytes or a registry read: most runs (a status
// request, a wake) never do, and a static import costs every process start. It is loaded after the
// search is confined, so that SystemFunction036's forward to cryptbase.dll is resolved from
// System32 too.

#include <windows.h>

#include <ntsecapi.h>
#include <sddl.h>

namespace kelvora::platform::win32 {

struct Advapi {
    decltype(&OpenProcessToken) openProcessToken;
    decltype(&GetTokenInformation) getTokenInformation;
    decltype(&ConvertSidToStringSidW) convertSidToStringSid;
    decltype(&RtlGenRandom) genRandom;
    decltype(&RegOpenKeyExW) regOpenKey;
    decltype(&RegQueryInfoKeyW) regQueryInfoKey;
    decltype(&RegEnumValueW) regEnumValue;
    decltype(&RegQueryValueExW) regQueryValue;
    decltype(&RegCloseKey) regCloseKey;
};

// Null when the library or one of its functions is missing; GetLastError tells why.
const Advapi* advapi();

} // namespace kelvora::platform::win32
