// kit-tool zip: every file under a folder, in name order, into one archive that appears
// whole or not at all.

#include "kit_tool.hpp"
#include "zip_writer.hpp"

#include <algorithm>

namespace kelvora::kit {

namespace {

// The files under folder, each as its path relative to root ('/' between folders);
// false when a folder or file could not be read.
bool gather(const std::wstring& root, const std::wstring& relative, std::vector<ZipEntry>& out) {
    const std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    std::vector<std::pair<std::wstring, bool>> names;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        names.emplace_back(name, (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::ranges::sort(names);
    for (const auto& [name, isFolder] : names) {
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if (isFolder) {
            if (!gather(root, path, out)) return false;
            continue;
        }
        const auto bytes = readWholeFile(root + L"\\" + path);
        if (!bytes) return false;
        ZipEntry entry{utf8(path), *bytes};
        std::ranges::replace(entry.name, '\\', '/');
        WIN32_FILE_ATTRIBUTE_DATA data;
        FILETIME local;
        if (GetFileAttributesExW((root + L"\\" + path).c_str(), GetFileExInfoStandard, &data) &&
            FileTimeToLocalFileTime(&data.ftLastWriteTime, &local))
            FileTimeToDosDateTime(&local, &entry.dosDate, &entry.dosTime);
        out.push_back(std::move(entry));
    }
    return true;
}

} // namespace

bool zipInto(const std::wstring& archive, const std::wstring& folder) {
    std::vector<ZipEntry> entries;
    if (!gather(folder, L"", entries)) return false;
    const auto bytes = zipStored(entries);
    const std::wstring temporary = archive + L".partial";
    if (!bytes || !writeWholeFile(temporary, *bytes) ||
        !MoveFileExW(temporary.c_str(), archive.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

int zipFolder(const Args& args) {
    if (args.size() != 2) {
        say("usage: kit-tool zip ARCHIVE FOLDER\r\n");
        return 2;
    }
    if (!zipInto(args[0], args[1])) {
        say("kit-tool: " + utf8(args[0]) + " could not be written from " + utf8(args[1]) + "\r\n");
        return 2;
    }
    return 0;
}

} // namespace kelvora::kit
