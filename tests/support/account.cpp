#include "support/account.hpp"

#include "support/windows.hpp"

#include <sddl.h>

#include <vector>

namespace kelvora::test {

std::string userSidByName() {
    wchar_t name[257]; // UNLEN + 1
    DWORD nameLength = 257;
    if (!GetUserNameW(name, &nameLength)) return "";
    DWORD sidSize = 0, domainLength = 0;
    SID_NAME_USE use{};
    LookupAccountNameW(nullptr, name, nullptr, &sidSize, nullptr, &domainLength, &use);
    std::vector<unsigned char> sid(sidSize);
    std::wstring domain(domainLength, L'\0');
    if (sidSize == 0 || !LookupAccountNameW(nullptr, name, sid.data(), &sidSize, domain.data(),
                                            &domainLength, &use))
        return "";
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid.data(), &text)) return "";
    const std::string out = narrow(text);
    LocalFree(text);
    return out;
}

} // namespace kelvora::test
