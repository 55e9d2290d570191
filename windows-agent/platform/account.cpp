#include "platform/account.hpp"

#include "platform/win32.hpp"

#include <ntsecapi.h>
#include <sddl.h>

#include <vector>

namespace kelvora::platform {

Result<std::string> currentUserSid() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return std::unexpected(
            win32::systemError("Không mở được token của tiến trình", GetLastError()));
    const win32::Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return std::unexpected(
            win32::systemError("Không đọc được tài khoản của tiến trình", GetLastError()));
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &text))
        return std::unexpected(
            win32::systemError("Không đọc được SID của tài khoản", GetLastError()));
    std::string sid = win32::narrow(text);
    LocalFree(text);
    return sid;
}

Result<std::string> randomBytes(std::size_t n) {
    // RtlGenRandom lives in advapi32, one of the KnownDLLs the agent already imports.
    std::string bytes(n, '\0');
    if (!RtlGenRandom(bytes.data(), static_cast<ULONG>(n)))
        return fail("Không lấy được số ngẫu nhiên của hệ thống.");
    return bytes;
}

} // namespace kelvora::platform
