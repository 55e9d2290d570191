#pragma once
// Libraries the agent needs only for some jobs, loaded from the system folder on first use
// and bound by name. Shared by the platform's own .cpp files only.
//
// The executable imports nothing but KERNEL32 and msvcrt, both KnownDLLs, which Windows
// maps from System32 whatever folder the program runs from. Any other library, and any
// library those load by bare name or through a forwarded export, would be searched for in
// the program's own folder first. The installer is run from a Downloads folder, where a web
// page may have dropped a DLL of such a name; so the search is confined to System32 before
// anything else happens (library_search.hpp), and the rest is loaded explicitly from there.

#include <windows.h>

namespace kelvora::platform::win32 {

// A library of System32, or null (GetLastError tells why).
HMODULE loadSystemLibrary(const wchar_t* name);

// Binds one export to a typed function pointer; false when the library lacks it.
template <class Function>
bool bind(HMODULE library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return slot != nullptr;
}

} // namespace kelvora::platform::win32
