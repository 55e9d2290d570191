#include "platform/replace.hpp"

#include "core/growing_buffer.hpp"
#include "core/messages.hpp"
#include "core/replace_steps.hpp"
#include "core/winpath.hpp"
#include "platform/random.hpp"
#include "platform/win32.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

namespace kelvora::platform {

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

// The random part of the agent folder's names: 16 hexadecimal digits.
Result<std::string> randomPart() {
    const auto random = randomBytes(8);
    if (!random) return std::unexpected(random.error());
    return hex(*random);
}

// The folder part of path, its separator included ("" for a bare name).
std::string folderOf(const std::string& path) {
    return path.substr(0, path.size() - winpath::lastElement(path).size());
}

// The rename with POSIX semantics is information class 22 (FileRenameInfoEx), which the
// mingw-w64 headers name only for builds that require Windows from
// replacing::posixRenameFirstBuild; the agent runs on earlier ones too, where the call is
// refused and the classic rename is used.
constexpr auto fileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
static_assert(FileIdExtdDirectoryRestartInfo == 20, "FileDispositionInfoEx and "
                                                    "FileRenameInfoEx follow it, as documented");
static_assert(FILE_RENAME_FLAG_REPLACE_IF_EXISTS == 1 && FILE_RENAME_FLAG_POSIX_SEMANTICS == 2);

// The full path of a file, as the current folder makes it; the path itself when Windows
// cannot say.
std::wstring fullPath(const std::wstring& path) {
    // GetFullPathNameW tells the size it needs (core/growing_buffer.hpp).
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
    win32::Handle file(CreateFileW(from.c_str(), DELETE | SYNCHRONIZE,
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

DWORD renameClassic(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? ERROR_SUCCESS
                                                                            : GetLastError();
}

bool isReadOnly(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// The file's last write set to now. Attributes only: Windows lets them be written while
// the program runs, as it lets the program be renamed.
DWORD dateNow(const std::wstring& path) {
    win32::Handle file(CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return GetLastError();
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return SetFileTime(file.get(), nullptr, nullptr, &now) ? ERROR_SUCCESS : GetLastError();
}

// Which file holds a busy rename back, asked of each as the rename opens it.
replacing::Opened openedForDelete(const std::wstring& path) {
    win32::Handle file(CreateFileW(path.c_str(), DELETE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return replacing::openingOf(win32::windowsError(file ? ERROR_SUCCESS : GetLastError()));
}

Result<Placed> replaceWith(const std::string& from, const std::string& to, bool mayFindRunning) {
    constexpr std::string_view what = messages::cannotReplaceFile;
    const auto source = win32::windowsPath(what, from);
    if (!source) return std::unexpected(source.error());
    const auto target = win32::windowsPath(what, to);
    if (!target) return std::unexpected(target.error());
    // Windows refuses to replace a read-only file; checked here as well so that every
    // system that runs the agent (Wine among them) respects a file the user locked.
    if (isReadOnly(*target)) return std::unexpected(pathError(what, to, ERROR_ACCESS_DENIED));
    using replacing::Way;
    Way way = Way::PosixRename;
    for (unsigned waits = 0;;) {
        const DWORD error = way == Way::PosixRename ? renameWithPosixSemantics(*source, *target)
                                                    : renameClassic(*source, *target);
        if (error == ERROR_SUCCESS) return Placed::Done;
        // Which rename follows which refusal, and why: core/replace_steps.hpp.
        const auto refusal = replacing::refusalOf(win32::windowsError(error));
        if (refusal == replacing::Refusal::Busy) {
            const auto remedy = replacing::remedyFor(openedForDelete(*source),
                                                     openedForDelete(*target), mayFindRunning);
            if (remedy == replacing::Remedy::MoveAside) return Placed::TargetRuns;
            if (remedy == replacing::Remedy::GiveUp)
                return std::unexpected(pathError(what, to, error));
        }
        const auto next = replacing::nextStep(way, refusal, waits);
        if (!next) return std::unexpected(pathError(what, to, error));
        // The holder's handle cannot be waited on from here: only trying again tells.
        if (next->waitMs > 0) {
            Sleep(next->waitMs);
            ++waits;
        }
        way = next->way;
    }
}

} // namespace

Status replaceFile(const std::string& from, const std::string& to) {
    const auto placed = replaceWith(from, to, false);
    if (!placed) return std::unexpected(placed.error());
    return {};
}

Result<Placed> replaceUnlessRunning(const std::string& from, const std::string& to) {
    return replaceWith(from, to, true);
}

Status renameToFreeName(const std::string& from, const std::string& to) {
    constexpr std::string_view what = messages::cannotReplaceFile;
    const auto source = win32::windowsPath(what, from);
    if (!source) return std::unexpected(source.error());
    const auto target = win32::windowsPath(what, to);
    if (!target) return std::unexpected(target.error());
    if (!MoveFileExW(source->c_str(), target->c_str(), 0))
        return std::unexpected(pathError(what, to, GetLastError()));
    return {};
}

Result<TemporaryFile> TemporaryFile::create(const std::string& folder, const RandomName& name) {
    constexpr std::string_view what = messages::cannotCreateTemporaryFile;
    // A name already taken is drawn again; anything else is a real failure.
    for (int attempt = 0;; ++attempt) {
        const auto random = randomPart();
        if (!random) return std::unexpected(random.error());
        std::string path = winpath::join({folder, name.with(*random)});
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

Result<TemporaryFile> TemporaryFile::writtenBeside(const std::string& path,
                                                   std::string_view bytes) {
    auto file = create(folderOf(path), copyOf(winpath::lastElement(path), temporarySuffix));
    if (!file) return file;
    if (auto written = file->write(bytes); !written) return std::unexpected(written.error());
    if (auto flushed = file->flush(); !flushed) return std::unexpected(flushed.error());
    return file;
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

Status TemporaryFile::moveOver(const std::string& target) {
    close();
    if (auto moved = replaceFile(path_, target); !moved) return moved;
    path_.clear();
    return {};
}

Result<Placed> TemporaryFile::moveOverUnlessRunning(const std::string& target) {
    close();
    const auto placed = replaceUnlessRunning(path_, target);
    if (placed == Placed::Done) path_.clear();
    return placed;
}

Status replaceWhole(const std::string& path, std::string_view bytes) {
    auto file = TemporaryFile::writtenBeside(path, bytes);
    if (!file) return std::unexpected(file.error());
    return file->moveOver(path);
}

Result<std::string> moveAside(const std::string& path) {
    constexpr std::string_view what = messages::cannotReplaceFile;
    const auto name = win32::windowsPath(what, path);
    if (!name) return std::unexpected(name.error());
    // Moved aside only to be replaced, which a read-only file never is; nor is a folder.
    const DWORD attributes = GetFileAttributesW(name->c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return std::unexpected(pathError(what, path, ERROR_ACCESS_DENIED));
    const auto random = randomPart();
    if (!random) return std::unexpected(random.error());
    std::string aside =
        folderOf(path) + copyOf(winpath::lastElement(path), movedAsideSuffix).with(*random);
    // Dated before it has the name a sweep looks for, so that no sweep ever sees it old.
    if (const DWORD error = dateNow(*name); error != ERROR_SUCCESS)
        return std::unexpected(pathError(what, path, error));
    if (auto moved = replaceFile(path, aside); !moved) return std::unexpected(moved.error());
    return aside;
}

} // namespace kelvora::platform
