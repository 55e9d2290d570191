#include "platform/module.hpp"

#include "core/growing_buffer.hpp"
#include "core/messages.hpp"
#include "platform/win32.hpp"

namespace kelvora::platform {

Result<std::string> executablePath() {
    // A path may be far longer than MAX_PATH, and GetModuleFileNameW only says that the
    // buffer was too small by filling it completely; so the buffer grows until the path
    // fits, up to the longest path Windows has (core/growing_buffer.hpp).
    constexpr std::size_t longest = 32768;
    constexpr std::string_view what = messages::cannotFindProgramPath;
    const auto path = growingRead<wchar_t>(
        MAX_PATH, longest, [&](wchar_t* buffer, std::size_t size) -> Result<std::size_t> {
            const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(size));
            if (n == 0) return std::unexpected(win32::systemError(what, GetLastError()));
            return n;
        });
    if (!path) return std::unexpected(path.error());
    const std::optional<std::wstring>& whole = *path;
    if (!whole) return std::unexpected(win32::systemError(what, ERROR_INSUFFICIENT_BUFFER));
    return win32::narrow(*whole);
}

} // namespace kelvora::platform
