#include "platform/directory.hpp"

#include "core/messages.hpp"
#include "core/winpath.hpp"
#include "platform/win32.hpp"

namespace kelvora::platform {

namespace {

constexpr std::string_view unlistable = messages::cannotReadFolder;

DirectoryEntry entryOf(const WIN32_FIND_DATAW& data) {
    // A link or junction to a folder carries both attributes; its own type is a link, and
    // a listing that called it a folder would lead the caller through it.
    const DWORD attributes = data.dwFileAttributes;
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    return {win32::narrow(data.cFileName), folder};
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

Listing listDirectory(const std::string& path) {
    Listing listing;
    const auto folder = win32::windowsPath(unlistable, path);
    if (!folder) {
        listing.status = std::unexpected(folder.error());
        return listing;
    }
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileExW(win32::wide(winpath::join({path, "*"})).c_str(),
                                         FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Nothing matched: only a drive's root folder can be without "." and "..".
        if (error == ERROR_FILE_NOT_FOUND && isFolder(*folder)) return listing;
        listing.status = std::unexpected(win32::pathError(unlistable, path, error));
        return listing;
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name != L"." && name != L"..") listing.entries.push_back(entryOf(data));
    } while (FindNextFileW(find, &data));
    const DWORD error = GetLastError();
    FindClose(find);
    if (error != ERROR_NO_MORE_FILES)
        listing.status = std::unexpected(win32::pathError(unlistable, path, error));
    return listing;
}

} // namespace kelvora::platform
