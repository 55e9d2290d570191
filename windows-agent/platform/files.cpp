#include "platform/files.hpp"

#include "core/messages.hpp"
#include "core/path_status.hpp"
#include "core/whole_file.hpp"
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
    explicit ReportedPath(const std::string& path) : path_(path), name_(wide(path)) {}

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

} // namespace

Result<std::string> readFile(const std::string& path) {
    // Sharing delete too: a reader must never make another process's replacing rename fail.
    Handle file(CreateFileW(wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::unexpected(pathError(unreadable, path, GetLastError()));
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size))
        return std::unexpected(pathError(unreadable, path, GetLastError()));
    OpenFile reader(file.get(), path);
    return readWholeFile(static_cast<std::uint64_t>(size.QuadPart), reader, path);
}

Status writeFile(const std::string& path, std::string_view bytes, WriteOptions options) {
    constexpr std::string_view what = messages::cannotWriteFile;
    const DWORD share = options.exclusiveAndFlushed ? 0 : FILE_SHARE_READ;
    Handle file(CreateFileW(wide(path).c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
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
    // Windows refuses to replace a read-only file; checked here as well so that every
    // system that runs the agent (Wine among them) respects a file the user locked.
    const DWORD attributes = GetFileAttributesW(wide(to).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return std::unexpected(pathError(what, to, ERROR_ACCESS_DENIED));
    if (!MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING))
        return std::unexpected(pathError(what, to, GetLastError()));
    return {};
}

Status removeFile(const std::string& path) {
    if (!DeleteFileW(wide(path).c_str()))
        return std::unexpected(pathError(messages::cannotDeleteFile, path, GetLastError()));
    return {};
}

Status queryPath(const std::string& path) {
    ReportedPath reported(path);
    return pathStatus(reported);
}

Status createDirectories(const std::string& path) {
    const std::string cleaned = winpath::clean(path);
    const std::size_t volume = winpath::volumeLength(cleaned);
    // Create each prefix that ends before a separator, then the whole path.
    for (std::size_t i = volume + 1; i <= cleaned.size(); ++i) {
        if (i < cleaned.size() && cleaned[i] != '\\') continue;
        const std::string prefix = cleaned.substr(0, i);
        if (CreateDirectoryW(wide(prefix).c_str(), nullptr)) continue;
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(wide(prefix).c_str());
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
        // Read sharing only, so that close() can take its reading hold before it lets go
        // of this handle.
        const HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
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
