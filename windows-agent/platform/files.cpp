#include "platform/files.hpp"

#include "core/messages.hpp"
#include "core/winpath.hpp"
#include "platform/random.hpp"
#include "platform/win32.hpp"

#include <algorithm>
#include <utility>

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

Error tooLarge(std::string_view path) {
    static_assert(maxWholeFile == 256u << 20, "the text names the limit");
    return Error{messages::fill(messages::fileTooLarge, {path}), std::nullopt};
}

} // namespace

Result<std::string> readFile(const std::string& path) {
    const auto name = win32::windowsPath(unreadable, path);
    if (!name) return std::unexpected(name.error());
    // Sharing delete too: a reader must never make another process's replacing rename fail.
    Handle file(CreateFileW(name->c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(pathError(unreadable, path, GetLastError()));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        return std::unexpected(pathError(unreadable, path, GetLastError()));
    if (static_cast<std::uint64_t>(size.QuadPart) > maxWholeFile)
        return std::unexpected(tooLarge(path));
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char chunk[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr))
            return std::unexpected(pathError(unreadable, path, GetLastError()));
        if (got == 0) return bytes;
        // The size was taken before reading; a file that grows meanwhile is held to the
        // same limit.
        if (got > maxWholeFile - bytes.size()) return std::unexpected(tooLarge(path));
        bytes.append(chunk, got);
    }
}

Status writeFile(const std::string& path, std::string_view bytes, WriteOptions options) {
    constexpr std::string_view what = messages::cannotWriteFile;
    const auto name = win32::windowsPath(what, path);
    if (!name) return std::unexpected(name.error());
    const DWORD share = options.exclusiveAndFlushed ? 0 : FILE_SHARE_READ;
    Handle file(CreateFileW(name->c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(pathError(what, path, GetLastError()));
    if (!writeAll(file.get(), bytes)) return std::unexpected(pathError(what, path, GetLastError()));
    if (options.exclusiveAndFlushed && !FlushFileBuffers(file.get()))
        return std::unexpected(pathError(what, path, GetLastError()));
    if (!CloseHandle(file.release())) return std::unexpected(pathError(what, path, GetLastError()));
    return {};
}

Status replaceFile(const std::string& from, const std::string& to) {
    constexpr std::string_view what = messages::cannotReplaceFile;
    const auto source = win32::windowsPath(what, from);
    if (!source) return std::unexpected(source.error());
    const auto target = win32::windowsPath(what, to);
    if (!target) return std::unexpected(target.error());
    // Windows refuses to replace a read-only file; checked here as well so that every
    // system that runs the agent (Wine among them) respects a file the user locked.
    const DWORD attributes = GetFileAttributesW(target->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return std::unexpected(pathError(what, to, ERROR_ACCESS_DENIED));
    if (!MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING))
        return std::unexpected(pathError(what, to, GetLastError()));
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
    constexpr std::string_view what = messages::notFound;
    const auto name = win32::windowsPath(what, path);
    if (!name) return std::unexpected(name.error());
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(name->c_str(), GetFileExInfoStandard, &data))
        return std::unexpected(pathError(what, path, GetLastError()));
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return {};
    // A link: what counts is whether its target is there.
    Handle target(CreateFileW(name->c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!target) return std::unexpected(pathError(what, path, GetLastError()));
    return {};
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
        // Read sharing only, so that close() can take its reading hold before it lets go
        // of this handle.
        const HANDLE file = CreateFileW(wideName->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return TemporaryFile(Handle(file), std::move(path));
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS || attempt == 10)
            return std::unexpected(pathError(what, path, error));
    }
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : writer_(std::move(other.writer_)), holder_(std::move(other.holder_)),
      path_(std::exchange(other.path_, {})) {}

TemporaryFile::~TemporaryFile() {
    writer_.reset();
    holder_.reset();
    // Its path was checked when the file was made.
    if (!path_.empty()) DeleteFileW(wide(path_).c_str());
}

Status TemporaryFile::write(std::string_view bytes) {
    if (!writer_ || !writeAll(writer_.get(), bytes))
        return std::unexpected(pathError(messages::cannotWriteFile, path_, GetLastError()));
    return {};
}

void TemporaryFile::close() {
    if (!writer_) return;
    // Taken while the writing handle is still open, so there is no moment at which the
    // file is not held. Write sharing is needed to open it at all beside that handle.
    if (!holder_) {
        holder_.reset(CreateFileW(wide(path_).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    writer_.reset();
}

} // namespace kelvora::platform
