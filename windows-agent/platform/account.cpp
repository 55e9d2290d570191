#include "platform/account.hpp"

#include "core/messages.hpp"
#include "platform/advapi.hpp"
#include "platform/win32.hpp"

#include <vector>

namespace kelvora::platform {

Result<std::string> currentUserSid() {
    const win32::Advapi* api = win32::advapi();
    if (!api)
        return std::unexpected(win32::systemError(messages::cannotLoadAdvapi, GetLastError()));
    HANDLE raw = nullptr;
    if (!api->openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return std::unexpected(win32::systemError(messages::cannotOpenToken, GetLastError()));
    const win32::Handle token(raw);
    DWORD size = 0;
    api->getTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    if (size == 0 || !api->getTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return std::unexpected(win32::systemError(messages::cannotReadAccount, GetLastError()));
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* text = nullptr;
    if (!api->convertSidToStringSid(user->User.Sid, &text))
        return std::unexpected(win32::systemError(messages::cannotReadSid, GetLastError()));
    std::string sid = win32::narrow(text);
    LocalFree(text);
    return sid;
}

} // namespace kelvora::platform
