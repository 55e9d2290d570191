#include "platform/files.hpp"

#include "core/growing_buffer.hpp"
#include "core/leftovers.hpp"
#include "core/messages.hpp"
#include "core/path_status.hpp"
#include "core/replace_steps.hpp"
#include "core/whole_file.hpp"
#include "core/winpath.hpp"
#include "platform/random.hpp"
#include "platform/win32.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace kelvora::platform {

using win32::Handle;
using win32::pathError;
using win32::wide;
using win32::writeAll;

namespace {

std::string hex(std::string_view bytes) {
    constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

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

// The rename with POSIX semantics is information class 22 (FileRenameInfoEx), which the
// mingw-w64 headers name only for builds that require Windows 10 version 1607; the agent
// runs on earlier ones too, where the call is refused and the classic rename is used.
constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
static_assert(FileIdExtdDirectoryRestartInfo == 20, "FileDispositionInfoEx and "
                                                    "FileRenameInfoEx follow it, as documented");
static_assert(FILE_RENAME_FLAG_REPLACE_IF_EXISTS == 1 && FILE_RENAME_FLAG_POSIX_SEMANTICS == 2);

// The full path of a file, as the current folder makes it; the path itself when Windows
// cannot say.
std::wstring fullPath(const std::wstring& path) {
    const auto full = growingRead<wchar_t>(
        MAX_PATH, 32768, [&](wchar_t* buffer, std::size_t size) -> Result<std::size_t> {
            const DWORD n =
                GetFullPathNameW(path.c_str(), static_cast<DWORD>(size), buffer, nullptr);
            if (n == 0) return fail(std::string());
            // Too small: the size it needs comes back, which is larger than this one.
            return std::min<std::size_t>(n, size);
        });
    if (!full) return path;
    return full->value_or(path);
}

// The file is opened for the rename only, sharing everything, so that no reader stands in
// its way. The target is named by its full path, so that what it means never depends on
// how the file system would read a relative name.
DWORD renameWithPosixSemantics(const std::wstring& from, const std::wstring& target) {
    Handle file(CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    const std::wstring to = fullPath(target);
    const std::size_t nameBytes = to.size() * sizeof(wchar_t);
    const std::size_t size = offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t);
    // Whole FILE_RENAME_INFO records, so that the buffer is aligned as the record is.
    std::vector<FILE_RENAME_INFO> buffer(size / sizeof(FILE_RENAME_INFO) + 1);
    FILE_RENAME_INFO& info = buffer.front();
    info.Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info.RootDirectory = nullptr;
    info.FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(info.FileName, to.c_str(), nameBytes + sizeof(wchar_t));
    if (!SetFileInformationByHandle(file.get(), fileRenameInfoEx, &info, static_cast<DWORD>(size)))
        return GetLastError();
    return ERROR_SUCCESS;
}

std::int64_t ticks(FILETIME time) {
    ULARGE_INTEGER value{};
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<std::int64_t>(value.QuadPart);
}

bool isReadOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

DWORD renameClassic(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? ERROR_SUCCESS
                                                                            : GetLastError();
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

Status replaceFile(const std::string& from, const std::string& to, IfHeld ifHeld) {
    constexpr std::string_view what = messages::cannotReplaceFile;
    const auto source = win32::windowsPath(what, from);
    if (!source) return std::unexpected(source.error());
    const auto target = win32::windowsPath(what, to);
    if (!target) return std::unexpected(target.error());
    // Windows refuses to replace a read-only file; checked here as well so that every
    // system that runs the agent (Wine among them) respects a file the user locked.
    if (isReadOnly(*target)) return std::unexpected(pathError(what, to, ERROR_ACCESS_DENIED));
    using replacing::Way;
    Way way = Way::posixRename;
    for (unsigned waits = 0;;) {
        const DWORD error = way == Way::posixRename ? renameWithPosixSemantics(*source, *target)
                                                    : renameClassic(*source, *target);
        if (error == ERROR_SUCCESS) return {};
        const auto next =
            replacing::nextStep(way, replacing::refusalOf(error), waits, ifHeld == IfHeld::wait);
        if (!next) return std::unexpected(pathError(what, to, error));
        // The holder's handle cannot be waited on from here: only trying again tells.
        if (next->waitMs > 0) {
            Sleep(next->waitMs);
            ++waits;
        }
        way = next->way;
    }
}

Status replaceWhole(const std::string& path, std::string_view bytes) {
    const std::string_view name = winpath::lastElement(path);
    const std::string folder = path.substr(0, path.size() - name.size());
    auto file = TemporaryFile::create(folder, std::string(name) + ".", temporarySuffix);
    if (!file) return std::unexpected(file.error());
    if (auto written = file->write(bytes); !written) return written;
    if (auto flushed = file->flush(); !flushed) return flushed;
    return file->moveOver(path);
}

Result<std::string> moveAside(const std::string& path, std::string_view suffix) {
    const auto name = win32::windowsPath(messages::cannotReplaceFile, path);
    if (!name) return std::unexpected(name.error());
    // Moved aside only to be replaced, which a read-only file never is; nor is a folder.
    const DWORD attributes = GetFileAttributesW(name->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return std::unexpected(pathError(messages::cannotReplaceFile, path, ERROR_ACCESS_DENIED));
    const auto random = randomBytes(8);
    if (!random) return std::unexpected(random.error());
    std::string aside = path + "." + hex(*random);
    aside += suffix;
    if (auto moved = replaceFile(path, aside); !moved) return std::unexpected(moved.error());
    return aside;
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

Result<TemporaryFile> TemporaryFile::create(const std::string& folder, std::string_view prefix,
                                            std::string_view suffix) {
    constexpr std::string_view what = messages::cannotCreateTemporaryFile;
    // A name already taken is drawn again; anything else is a real failure.
    for (int attempt = 0;; ++attempt) {
        const auto random = randomBytes(8);
        if (!random) return std::unexpected(random.error());
        std::string name(prefix);
        name += hex(*random);
        name += suffix;
        std::string path = winpath::join({folder, name});
        const auto wideName = win32::windowsPath(what, path);
        if (!wideName) return std::unexpected(wideName.error());
        // Read sharing only while it is written: no other program can delete it or write
        // to it meanwhile. moveOver() closes it before it renames it.
        const HANDLE file = CreateFileW(wideName->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return TemporaryFile(Handle(file), std::move(path));
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt == 10)
            return std::unexpected(pathError(what, path, error));
    }
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : writer_(std::move(other.writer_)), path_(std::exchange(other.path_, {})) {}

TemporaryFile::~TemporaryFile() {
    writer_.reset();
    // Its path was checked when the file was made.
    if (!path_.empty()) DeleteFileW(wide(path_).c_str());
}

Status TemporaryFile::write(std::string_view bytes) {
    if (!writer_ || !writeAll(writer_.get(), bytes))
        return std::unexpected(pathError(messages::cannotWriteFile, path_, GetLastError()));
    return {};
}

Status TemporaryFile::flush() {
    if (!writer_ || !FlushFileBuffers(writer_.get()))
        return std::unexpected(pathError(messages::cannotWriteFile, path_, GetLastError()));
    return {};
}

void TemporaryFile::close() {
    writer_.reset();
}

Status TemporaryFile::moveOver(const std::string& target, IfHeld ifHeld) {
    close();
    if (auto moved = replaceFile(path_, target, ifHeld); !moved) return moved;
    path_.clear();
    return {};
}

} // namespace kelvora::platform
