#include "platform/environment.hpp"

#include "core/cmdline.hpp"
#include "core/growing_buffer.hpp"
#include "core/utf8.hpp"
#include "platform/win32.hpp"

#include <algorithm>

namespace kelvora::platform {

std::string environment(std::string_view name) {
    const std::wstring key = win32::wide(name);
    // GetEnvironmentVariableW tells the size it needs (core/growing_buffer.hpp); no
    // variable is longer than 32767 characters.
    const auto value = growingRead<wchar_t>(
        128, 32768, [&](wchar_t* buffer, std::size_t size) -> Result<std::size_t> {
            const DWORD n = GetEnvironmentVariableW(key.c_str(), buffer, static_cast<DWORD>(size));
            // Unset and empty alike; too small: the size it needs, terminator included.
            return std::min<std::size_t>(n, size);
        });
    if (!value) return {};
    return win32::narrow(value->value_or(std::wstring()));
}

std::string systemDirectory() {
    wchar_t folder[MAX_PATH + 1];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    return win32::narrow(std::wstring_view(folder, n));
}

std::vector<std::string> commandLineArguments() {
    const wchar_t* line = GetCommandLineW();
    const std::u16string units(line, line + wcslen(line));
    std::vector<std::string> args;
    for (const auto& arg : cmdline::split(units)) args.push_back(utf8::fromUtf16(arg));
    return args;
}

} // namespace kelvora::platform
