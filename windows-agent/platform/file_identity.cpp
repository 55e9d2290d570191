#include "platform/file_identity.hpp"

#include "core/file_identity.hpp"
#include "core/messages.hpp"
#include "platform/win32.hpp"

#include <cstring>

namespace kelvora::platform {

FileIdentity identityOf(const std::string& path) {
    const auto name = win32::windowsPath(messages::notFound, path);
    if (!name) return {};
    // Attributes only, sharing everything: a running program and a file held by another
    // program can be asked as well.
    win32::Handle file(CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return {};
    // Both answers, each where the system gives it; which counts is core's rule.
    std::optional<FileId> id;
    FILE_ID_INFO info{};
    if (GetFileInformationByHandleEx(file.get(), FileIdInfo, &info, sizeof info)) {
        id = FileId{info.VolumeSerialNumber, {}};
        static_assert(sizeof id->id == sizeof info.FileId.Identifier);
        std::memcpy(id->id.data(), info.FileId.Identifier, sizeof id->id);
    }
    std::optional<FileIndex> index;
    BY_HANDLE_FILE_INFORMATION old{};
    if (GetFileInformationByHandle(file.get(), &old))
        index = FileIndex{old.dwVolumeSerialNumber,
                          (std::uint64_t{old.nFileIndexHigh} << 32) | old.nFileIndexLow};
    return identityFrom(id, index);
}

bool sameFile(const std::string& a, const std::string& b) {
    return isSameFile(identityOf(a), identityOf(b));
}

} // namespace kelvora::platform
