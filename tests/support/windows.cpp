#include "support/windows.hpp"

#include "doubles/text.hpp"

#include <winioctl.h>

#include <stdexcept>
#include <thread>

namespace kelvora::test {

namespace {

void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + " failed, error " + std::to_string(GetLastError()));
}

struct Closer {
    HANDLE h = nullptr;
    ~Closer() {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

std::wstring upper(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(towupper(c));
    return s;
}

} // namespace

std::wstring wide(const std::string& s) {
    return stand_in::wide(s);
}

std::string narrow(const std::wstring& s) {
    return stand_in::utf8(s);
}

std::wstring environmentBlock(const EnvChanges& changes) {
    std::map<std::wstring, std::wstring> vars; // by upper-case name, value "Name=Value"
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) {
        const std::wstring entry = p;
        const auto eq = entry.find(L'=', 1); // names such as "=C:" start with '='
        if (eq == std::wstring::npos) continue;
        vars[upper(entry.substr(0, eq))] = entry;
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : changes) {
        const std::wstring key = upper(wide(name));
        if (value)
            vars[key] = wide(name) + L"=" + wide(*value);
        else
            vars.erase(key);
    }
    std::wstring block;
    for (const auto& [key, entry] : vars) block += entry + L'\0';
    block += L'\0';
    return block;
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

TempDir::TempDir() {
    static LONG counter = 0;
    wchar_t base[MAX_PATH + 1];
    check(GetTempPathW(MAX_PATH + 1, base) != 0, "GetTempPathW");
    for (;;) {
        const std::string candidate = narrow(base) + "kelvora-test-" +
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

std::optional<std::string> readFile(const std::string& path) {
    Closer f{CreateFileW(wide(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(f.h, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes) {
    Closer f{CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)};
    check(f.h != INVALID_HANDLE_VALUE, "create " + path);
    DWORD written = 0;
    check(WriteFile(f.h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size(),
          "write " + path);
}

void writeSparseFile(const std::string& path, unsigned long long size, const std::string& start) {
    writeFile(path, start);
    Closer f{CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
    check(f.h != INVALID_HANDLE_VALUE, "open " + path);
    DWORD returned = 0;
    check(DeviceIoControl(f.h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr),
          "FSCTL_SET_SPARSE " + path);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    check(SetFilePointerEx(f.h, end, nullptr, FILE_BEGIN) && SetEndOfFile(f.h), "extend " + path);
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
    Closer f{CreateFileW(wide(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    check(f.h != INVALID_HANDLE_VALUE && SetFileTime(f.h, nullptr, nullptr, &when), "date " + path);
}

HeldFile::HeldFile(const std::string& path, DWORD share, DWORD access)
    : handle_(CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}

void HeldFile::close() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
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

bool FolderWatch::awaitCreated(const std::string& prefix, const std::string& suffix,
                               DWORD timeoutMs) {
    const auto seen = [&] {
        for (const auto& name : created_)
            if (name.starts_with(prefix) && name.ends_with(suffix)) return true;
        return false;
    };
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    while (!seen()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end ||
            WaitForSingleObject(overlapped_.hEvent, static_cast<DWORD>(end - now)) != WAIT_OBJECT_0)
            return false;
        DWORD bytes = 0;
        if (!GetOverlappedResult(folder_, &overlapped_, &bytes, FALSE)) return false;
        for (std::size_t at = 0; bytes > 0;) {
            const auto* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(buffer_ + at);
            if (info->Action == FILE_ACTION_ADDED || info->Action == FILE_ACTION_RENAMED_NEW_NAME)
                created_.push_back(
                    narrow(std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t))));
            if (info->NextEntryOffset == 0) break;
            at += info->NextEntryOffset;
        }
        if (!arm()) return false;
    }
    return true;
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

bool createProcess(const std::string& program, std::wstring& commandLine, bool inheritHandles,
                   DWORD flags, void* environment, const std::wstring& workingDir,
                   STARTUPINFOW& startup, PROCESS_INFORMATION& child) {
    const std::wstring application = wide(program);
    for (int attempt = 0; attempt < 2; ++attempt)
        if (CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr,
                           inheritHandles, flags, environment,
                           workingDir.empty() ? nullptr : workingDir.c_str(), &startup, &child))
            return true;
    return false;
}

bool processEnds(DWORD id, DWORD ms) {
    Closer process{OpenProcess(SYNCHRONIZE, FALSE, id)};
    // No such process (any more).
    if (!process.h) return GetLastError() == ERROR_INVALID_PARAMETER;
    return WaitForSingleObject(process.h, ms) == WAIT_OBJECT_0;
}

Outcome run(const Launch& launch) {
    Outcome outcome;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    Closer inRead, inWrite, outRead, outWrite, nul;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const bool piped = launch.input || launch.standardInput;
    if (piped) {
        // A buffer larger than any input, so that writing never waits for the child.
        if (launch.input) {
            check(CreatePipe(&inRead.h, &inWrite.h, &inheritable, 1 << 20), "CreatePipe");
            SetHandleInformation(inWrite.h, HANDLE_FLAG_INHERIT, 0);
        }
        check(CreatePipe(&outRead.h, &outWrite.h, &inheritable, 1 << 20), "CreatePipe");
        SetHandleInformation(outRead.h, HANDLE_FLAG_INHERIT, 0);
        nul.h = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                            nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = launch.input ? inRead.h : launch.standardInput;
        startup.hStdOutput = outWrite.h;
        startup.hStdError = nul.h;
    }
    Closer job{CreateJobObjectW(nullptr, nullptr)};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    std::wstring environment = environmentBlock(launch.env);
    std::wstring line = wide(launch.commandLine);
    const std::wstring dir = wide(launch.workingDir);
    PROCESS_INFORMATION child{};
    if (!createProcess(launch.program, line, true, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                       environment.data(), dir, startup, child))
        return outcome;
    outcome.started = true;
    Closer process{child.hProcess}, thread{child.hThread};
    AssignProcessToJobObject(job.h, child.hProcess);
    ResumeThread(child.hThread);
    CloseHandle(outWrite.h);
    outWrite.h = nullptr;

    std::thread reader;
    if (launch.input) {
        DWORD written = 0;
        WriteFile(inWrite.h, launch.input->data(), static_cast<DWORD>(launch.input->size()),
                  &written, nullptr);
        // Closed, so that the child sees the end of its input after these bytes. Our copy
        // of the read end stays open, to count what the child left unread.
        CloseHandle(inWrite.h);
        inWrite.h = nullptr;
    }
    if (piped) {
        reader = std::thread([&] {
            char chunk[4096];
            DWORD got = 0;
            while (ReadFile(outRead.h, chunk, sizeof chunk, &got, nullptr) && got > 0)
                outcome.output.append(chunk, got);
        });
    }
    outcome.finished = WaitForSingleObject(child.hProcess, launch.timeoutMs) == WAIT_OBJECT_0;
    if (!outcome.finished) TerminateJobObject(job.h, 1);
    GetExitCodeProcess(child.hProcess, &outcome.exitCode);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (QueryInformationJobObject(job.h, JobObjectBasicAccountingInformation, &accounting,
                                  sizeof accounting, nullptr))
        outcome.processes = accounting.TotalProcesses,
        outcome.stillRunning = accounting.ActiveProcesses;
    if (launch.awaitAfterExit)
        outcome.awaited = WaitForSingleObject(launch.awaitAfterExit, 30000) == WAIT_OBJECT_0;
    if (reader.joinable()) reader.join();
    if (launch.input) {
        DWORD available = 0;
        PeekNamedPipe(inRead.h, nullptr, 0, nullptr, &available, nullptr);
        outcome.unreadInput = available;
    }
    return outcome;
}

} // namespace kelvora::test
