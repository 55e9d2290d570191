#include "platform/win32.hpp"

#include "core/messages.hpp"
#include "core/utf8.hpp"

#include <algorithm>

namespace kelvora::platform::win32 {

std::wstring wide(std::string_view text) {
    const std::u16string units = utf8::toUtf16(text);
    return std::wstring(units.begin(), units.end());
}

std::string narrow(std::wstring_view text) {
    return utf8::fromUtf16(std::u16string(text.begin(), text.end()));
}

Result<std::wstring> windowsText(std::string_view text, std::string_view what,
                                 std::string_view named) {
    if (text.find('\0') != std::string_view::npos)
        return std::unexpected(pathError(what, named, ERROR_INVALID_NAME));
    return wide(text);
}

std::string systemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", length);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.'))
        text.pop_back();
    return text.empty() ? std::string(messages::unknownReason) : narrow(text);
}

bool writeAll(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), n, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

Error systemError(std::string_view what, DWORD code) {
    return Error{
        messages::fill(messages::systemFailure, {what, systemMessage(code), std::to_string(code)}),
        std::nullopt};
}

Error pathError(std::string_view what, std::string_view path, DWORD code) {
    return systemError(messages::fill(messages::concerning, {what, path}), code);
}

} // namespace kelvora::platform::win32
