#include "platform/file_identity.hpp"

#include "core/messages.hpp"
#include "platform/win32.hpp"

#include <optional>

namespace kelvora::platform {

namespace {

struct Identity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;

    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(const std::string& path) {
    const auto name = win32::windowsPath(messages::notFound, path);
    if (!name) return std::nullopt;
    // Attributes only, sharing everything: a running program and a file held by another
    // program can be asked as well.
    win32::Handle file(CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return Identity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

} // namespace

bool sameFile(const std::string& a, const std::string& b) {
    const auto first = identityOf(a);
    return first && first == identityOf(b);
}

} // namespace kelvora::platform
