#include "platform/module.hpp"

#include "core/messages.hpp"
#include "platform/win32.hpp"

namespace kelvora::platform {

Result<std::string> executablePath() {
    // A path may be far longer than MAX_PATH, and GetModuleFileNameW only says that the
    // buffer was too small by filling it completely; so the buffer grows until the path
    // fits, up to the longest path Windows has.
    constexpr std::size_t longest = 32768;
    constexpr std::string_view what = messages::cannotFindProgramPath;
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::unexpected(win32::systemError(what, GetLastError()));
        if (n < path.size()) {
            path.resize(n);
            return win32::narrow(path);
        }
        if (path.size() >= longest)
            return std::unexpected(win32::systemError(what, ERROR_INSUFFICIENT_BUFFER));
        path.resize(path.size() * 2);
    }
}

} // namespace kelvora::platform
