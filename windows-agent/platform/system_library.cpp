#include "platform/system_library.hpp"

#include "platform/library_search.hpp"

namespace kelvora::platform {

void confineLibrarySearch() {
    // Present and accepting this flag on every Windows the agent runs on (8 and later), so
    // there is no failure to handle.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE win32::loadSystemLibrary(const wchar_t* name) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace kelvora::platform
