#include "platform/account.hpp"

#include "platform/system_library.hpp"
#include "platform/win32.hpp"

#include <ntsecapi.h>
#include <sddl.h>

#include <vector>

namespace kelvora::platform {

namespace {

// ADVAPI32, loaded the first time a run needs the user's SID or random bytes. Most runs
// (a status request, a wake) never do, and a static import costs every process start.
// Loaded after the search is confined, so SystemFunction036's forward to cryptbase.dll is
// resolved from System32 too.
struct Advapi {
    decltype(&OpenProcessToken) openProcessToken;
    decltype(&GetTokenInformation) getTokenInformation;
    decltype(&ConvertSidToStringSidW) convertSidToStringSid;
    decltype(&RtlGenRandom) genRandom;
};

// Null when the library or one of its functions is missing; GetLastError tells why.
const Advapi* advapi() {
    static Advapi functions{};
    static bool loaded = false;
    if (loaded) return &functions;
    const HMODULE library = win32::loadSystemLibrary(L"advapi32.dll");
    if (!library) return nullptr;
    Advapi& f = functions;
    loaded = win32::bind(library, "OpenProcessToken", f.openProcessToken) &&
             win32::bind(library, "GetTokenInformation", f.getTokenInformation) &&
             win32::bind(library, "ConvertSidToStringSidW", f.convertSidToStringSid) &&
             win32::bind(library, "SystemFunction036", f.genRandom);
    return loaded ? &functions : nullptr;
}

} // namespace

Result<std::string> currentUserSid() {
    const Advapi* api = advapi();
    if (!api)
        return std::unexpected(win32::systemError("Không tải được advapi32.dll", GetLastError()));
    HANDLE raw = nullptr;
    if (!api->openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
        return std::unexpected(
            win32::systemError("Không mở được token của tiến trình", GetLastError()));
    const win32::Handle token(raw);
    DWORD size = 0;
    api->getTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    if (size == 0 || !api->getTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return std::unexpected(
            win32::systemError("Không đọc được tài khoản của tiến trình", GetLastError()));
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* text = nullptr;
    if (!api->convertSidToStringSid(user->User.Sid, &text))
        return std::unexpected(
            win32::systemError("Không đọc được SID của tài khoản", GetLastError()));
    std::string sid = win32::narrow(text);
    LocalFree(text);
    return sid;
}

Result<std::string> randomBytes(std::size_t n) {
    const Advapi* api = advapi();
    std::string bytes(n, '\0');
    if (!api || !api->genRandom(bytes.data(), static_cast<ULONG>(n)))
        return fail("Không lấy được số ngẫu nhiên của hệ thống.");
    return bytes;
}

} // namespace kelvora::platform
