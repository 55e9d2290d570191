#include "platform/environment.hpp"

#include "core/cmdline.hpp"
#include "core/utf8.hpp"
#include "platform/win32.hpp"

namespace kelvora::platform {

std::string environment(std::string_view name) {
    const std::wstring key = win32::wide(name);
    std::wstring value(128, L'\0');
    for (;;) {
        const DWORD n =
            GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) {
            value.resize(n);
            return win32::narrow(value);
        }
        value.resize(n); // n is the size needed, terminator included
    }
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
