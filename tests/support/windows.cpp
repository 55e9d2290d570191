#include "support/windows.hpp"

#include "doubles/text.hpp"
#include "support/check.hpp"

#include <winioctl.h>

namespace kelvora::test {

std::wstring wide(const std::string& s) {
    return stand_in::wide(s);
}

std::string narrow(const std::wstring& s) {
    return stand_in::utf8(s);
}

std::string programDir() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return narrow(path.substr(0, path.find_last_of(L"\\/")));
}

std::string agentExe() {
    // Another copy of the agent to run the cases against: the release tests' signed one.
    // A name that leads nowhere fails the case, rather than testing the build's own copy.
    std::wstring other(32768, L'\0');
    const DWORD n = GetEnvironmentVariableW(L"KELVORA_AGENT_EXE", other.data(),
                                            static_cast<DWORD>(other.size()));
    if (n == 0) return programDir() + "\\..\\Kelvora-Windows.exe";
    const std::string path = narrow(other.substr(0, n));
    if (!exists(path)) throw std::runtime_error("KELVORA_AGENT_EXE names no file: " + path);
    return path;
}

std::string standIn(const std::string& fileName) {
    return programDir() + "\\..\\doubles\\" + fileName;
}

TempDir::TempDir(const std::string& under) {
    static LONG counter = 0;
    std::string base = under.empty() ? "" : under + "\\";
    if (base.empty()) {
        wchar_t temporary[MAX_PATH + 1];
        check(GetTempPathW(MAX_PATH + 1, temporary) != 0, "GetTempPathW");
        base = narrow(temporary);
    }
    for (;;) {
        const std::string candidate = base + "kelvora-test-" +
                                      std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(InterlockedIncrement(&counter));
        if (CreateDirectoryW(wide(candidate).c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
        check(GetLastError() == ERROR_ALREADY_EXISTS, "CreateDirectoryW");
    }
}

TempDir::~TempDir() {
    removeTree(path_);
}

bool exists(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// What is left of an open file, from where the handle stands to the end.
std::string readToEnd(HANDLE file) {
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    return bytes;
}

} // namespace

std::optional<std::string> readFile(const std::string& path) {
    const Handle f{CreateFileW(wide(path).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr)};
    if (!f) return std::nullopt;
    return readToEnd(f.get());
}

void writeFile(const std::string& path, const std::string& bytes) {
    const Handle f{
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)};
    check(f.get() != nullptr, "create " + path);
    DWORD written = 0;
    check(WriteFile(f.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size(),
          "write " + path);
}

void writeSparseFile(const std::string& path, unsigned long long size, const std::string& start) {
    writeFile(path, start);
    const Handle f{
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    check(f.get() != nullptr, "open " + path);
    DWORD returned = 0;
    check(DeviceIoControl(f.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr),
          "FSCTL_SET_SPARSE " + path);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    check(SetFilePointerEx(f.get(), end, nullptr, FILE_BEGIN) && SetEndOfFile(f.get()),
          "extend " + path);
}

void makeDirs(const std::string& path) {
    for (std::size_t i = path.find_first_of("\\/", 3);; i = path.find_first_of("\\/", i + 1)) {
        CreateDirectoryW(wide(path.substr(0, i)).c_str(), nullptr);
        if (i == std::string::npos) break;
    }
    check(exists(path), "makeDirs " + path);
}

void copyFile(const std::string& from, const std::string& to) {
    check(CopyFileW(wide(from).c_str(), wide(to).c_str(), FALSE), "copy " + from + " to " + to);
}

std::vector<std::string> listDir(const std::string& path) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(wide(path + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(narrow(name));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

void setWrittenSecondsAgo(const std::string& path, long long seconds) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart -= static_cast<ULONGLONG>(seconds * 10'000'000);
    const FILETIME when{time.LowPart, time.HighPart};
    const Handle f{CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    check(f && SetFileTime(f.get(), nullptr, nullptr, &when), "date " + path);
}

HeldFile::HeldFile(const std::string& path, DWORD share, DWORD access)
    : handle_(CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}

std::optional<std::string> HeldFile::read() const {
    LARGE_INTEGER start{};
    if (!handle_ || !SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN))
        return std::nullopt;
    return readToEnd(handle_.get());
}

FolderWatch::FolderWatch(const std::string& folder)
    : folder_(CreateFileW(wide(folder).c_str(), FILE_LIST_DIRECTORY,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED,
                          nullptr)) {
    check(folder_ != INVALID_HANDLE_VALUE, "watch " + folder);
    overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    check(arm(), "ReadDirectoryChangesW " + folder);
}

FolderWatch::~FolderWatch() {
    CancelIo(folder_);
    DWORD ignored = 0;
    GetOverlappedResult(folder_, &overlapped_, &ignored, TRUE);
    CloseHandle(overlapped_.hEvent);
    CloseHandle(folder_);
}

bool FolderWatch::arm() {
    ResetEvent(overlapped_.hEvent);
    return ReadDirectoryChangesW(folder_, buffer_, sizeof buffer_, FALSE,
                                 FILE_NOTIFY_CHANGE_FILE_NAME, nullptr, &overlapped_, nullptr);
}

std::optional<std::string> FolderWatch::awaitName(const std::string& prefix,
                                                  const std::string& suffix, DWORD timeoutMs) {
    const auto seen = [&]() -> std::optional<std::string> {
        for (const auto& name : created_)
            if (name.starts_with(prefix) && name.ends_with(suffix)) return name;
        return std::nullopt;
    };
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!seen()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end ||
            WaitForSingleObject(overlapped_.hEvent, static_cast<DWORD>(end - now)) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD bytes = 0;
        if (!GetOverlappedResult(folder_, &overlapped_, &bytes, FALSE)) return std::nullopt;
        for (std::size_t at = 0; bytes > 0;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
            if (info->Action == FILE_ACTION_ADDED || info->Action == FILE_ACTION_RENAMED_NEW_NAME)
                created_.push_back(
                    narrow(std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t))));
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
        if (!arm()) return std::nullopt;
    }
    return seen();
}

void removeTree(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        for (const auto& name : listDir(path)) removeTree(path + "\\" + name);
        RemoveDirectoryW(wide(path).c_str());
    } else {
        SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(wide(path).c_str());
    }
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    std::wstring old(32768, L'\0');
    const DWORD n =
        GetEnvironmentVariableW(wide(name_).c_str(), old.data(), static_cast<DWORD>(old.size()));
    if (n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) previous_ = narrow(old.substr(0, n));
    SetEnvironmentVariableW(wide(name_).c_str(), value ? wide(*value).c_str() : nullptr);
}

ScopedEnv::~ScopedEnv() {
    SetEnvironmentVariableW(wide(name_).c_str(), previous_ ? wide(*previous_).c_str() : nullptr);
}

} // namespace kelvora::test
