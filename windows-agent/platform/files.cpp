#include "platform/files.hpp"

#include "core/messages.hpp"
#include "core/path_status.hpp"
#include "core/whole_file.hpp"
#include "core/winpath.hpp"
#include "platform/win32.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kelvora::platform {

using win32::Handle;
using win32::pathError;
using win32::writeAll;

namespace {

constexpr std::string_view unreadable = messages::cannotReadFile;

// ReadFile over an open file, a failure named by the file's path.
class OpenFile final : public ByteReader {
public:
    OpenFile(HANDLE file, const std::string& path) : file_(file), path_(path) {}

    Result<std::size_t> read(char* buf, std::size_t n) override {
        DWORD got = 0;
        const auto ask = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
        if (!ReadFile(file_, buf, ask, &got, nullptr))
            return std::unexpected(pathError(unreadable, path_, GetLastError()));
        return got;
    }

private:
    HANDLE file_;
    const std::string& path_;
};

static_assert(attributeReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);

// A path as the attribute query and an open that follows links report it, each failure
// named by the path.
class ReportedPath final : public PathReport {
public:
    ReportedPath(const std::string& path, std::wstring name)
        : path_(path), name_(std::move(name)) {}

    Result<std::uint32_t> attributes() override {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(name_.c_str(), GetFileExInfoStandard, &data))
            return std::unexpected(pathError(messages::notFound, path_, GetLastError()));
        return data.dwFileAttributes;
    }

    Status openTarget() override {
        // Backup semantics, so that a folder opens too.
        Handle target(CreateFileW(name_.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!target) return std::unexpected(pathError(messages::notFound, path_, GetLastError()));
        return {};
    }

private:
    const std::string& path_;
    std::wstring name_;
};

std::int64_t ticks(FILETIME time) {
    ULARGE_INTEGER value{};
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<std::int64_t>(value.QuadPart);
}

} // namespace

Result<std::string> readFile(const std::string& path) {
    const auto name = win32::windowsPath(unreadable, path);
    if (!name) return std::unexpected(name.error());
    // Sharing delete too, so that a rename with POSIX semantics can replace the file while
    // it is read here. The classic rename is refused as long as this handle is open,
    // sharing or not; replaceFile waits such a short hold out.
    Handle file(CreateFileW(name->c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(pathError(unreadable, path, GetLastError()));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        return std::unexpected(pathError(unreadable, path, GetLastError()));
    OpenFile reader(file.get(), path);
    // Held to a size limit, and why: core/whole_file.hpp.
    return readWholeFile(static_cast<std::uint64_t>(size.QuadPart), reader, path);
}

Status writeFile(const std::string& path, std::string_view bytes) {
    constexpr std::string_view what = messages::cannotWriteFile;
    const auto name = win32::windowsPath(what, path);
    if (!name) return std::unexpected(name.error());
    Handle file(CreateFileW(name->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(pathError(what, path, GetLastError()));
    if (!writeAll(file.get(), bytes)) return std::unexpected(pathError(what, path, GetLastError()));
    if (!CloseHandle(file.release())) return std::unexpected(pathError(what, path, GetLastError()));
    return {};
}

Status removeFile(const std::string& path) {
    const auto name = win32::windowsPath(messages::cannotDeleteFile, path);
    if (!name) return std::unexpected(name.error());
    if (!DeleteFileW(name->c_str()))
        return std::unexpected(pathError(messages::cannotDeleteFile, path, GetLastError()));
    return {};
}

Status queryPath(const std::string& path) {
    auto name = win32::windowsPath(messages::notFound, path);
    if (!name) return std::unexpected(name.error());
    ReportedPath reported(path, std::move(*name));
    // A link whose target is gone: core/path_status.hpp.
    return pathStatus(reported);
}

Result<std::int64_t> lastWriteTime(const std::string& path) {
    const auto name = win32::windowsPath(messages::notFound, path);
    if (!name) return std::unexpected(name.error());
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(name->c_str(), GetFileExInfoStandard, &data))
        return std::unexpected(pathError(messages::notFound, path, GetLastError()));
    return ticks(data.ftLastWriteTime);
}

std::int64_t currentFileTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return ticks(now);
}

Status createDirectories(const std::string& path) {
    const std::string cleaned = winpath::clean(path);
    const std::size_t volume = winpath::volumeLength(cleaned);
    // Create each prefix that ends before a separator, then the whole path.
    for (std::size_t i = volume + 1; i <= cleaned.size(); ++i) {
        if (i < cleaned.size() && cleaned[i] != '\\') continue;
        const std::string prefix = cleaned.substr(0, i);
        const auto name = win32::windowsPath(messages::cannotCreateFolder, prefix);
        if (!name) return std::unexpected(name.error());
        if (CreateDirectoryW(name->c_str(), nullptr)) continue;
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(name->c_str());
        const bool isFolder =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (!isFolder)
            return std::unexpected(pathError(messages::cannotCreateFolder, prefix, error));
    }
    return {};
}

} // namespace kelvora::platform
