// Stand-in for chrome.exe / msedge.exe. It records how it was started: its command line
// split back into arguments by the system's own rules, the show-window hint, what its
// standard handles are, the priorities it runs at (class, I/O and memory: what a parent
// gave it or let it inherit) and whether it runs inside a job. Then it says it is ready and waits
// to be released, so that a test can see whether whoever started it waited for it.
//
// Environment: KELVORA_BROWSER_LOG  file to write (UTF-8, one "key=value" per line:
//              pid, flags, show, stdin, stdout, stderr, priority-class (GetPriorityClass,
//              in decimal: 32 normal, 16384 below normal), io-priority, memory-priority,
//              in-job (1 or 0), then one arg= per argument)
//              KELVORA_BROWSER_EVENTS  base name of the events "<base>-ready" (set when
//              the log is written) and "<base>-release" (awaited)
//              KELVORA_BROWSER_HOLD_SECONDS  how long the release is awaited (default 60)
// A variable that is not set is read from browser-settings.txt beside the program, lines
// "<name>=<value>" in UTF-8: Task Scheduler starts a task's program with the user's own
// environment, not the test's, and the agent passes its own on to the browser.

#include "text.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

using namespace kelvora::stand_in;

std::string handleKind(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return "none";
    switch (GetFileType(h)) {
    case FILE_TYPE_CHAR:
        return "char";
    case FILE_TYPE_PIPE:
        return "pipe";
    case FILE_TYPE_DISK:
        return "disk";
    default:
        return "unknown";
    }
}

// The process's I/O priority (0 very low, 1 low, 2 normal, 3 high), which only ntdll
// reports; "unknown:<status>" where the system does not.
std::string ioPriority() {
    using Query = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    constexpr ULONG processIoPriority = 33;
    const auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    if (!query) return "unknown:no-call";
    ULONG priority = 0;
    const LONG status =
        query(GetCurrentProcess(), processIoPriority, &priority, sizeof priority, nullptr);
    if (status < 0) return "unknown:" + std::to_string(static_cast<unsigned long>(status));
    return std::to_string(priority);
}

// The process's memory priority (MEMORY_PRIORITY_NORMAL is 5); "unknown:<code>" where the
// system does not report it.
std::string memoryPriority() {
    // Looked up rather than imported, so that a system without it still starts the stand-in.
    using Get = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
    const auto get = reinterpret_cast<Get>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetProcessInformation")));
    if (!get) return "unknown:no-call";
    MEMORY_PRIORITY_INFORMATION info{};
    if (!get(GetCurrentProcess(), ProcessMemoryPriority, &info, sizeof info))
        return "unknown:" + std::to_string(GetLastError());
    return std::to_string(info.MemoryPriority);
}

// A setting: the environment's, else the line of browser-settings.txt beside the program.
std::wstring setting(const wchar_t* name) {
    const std::wstring given = env(name);
    if (!given.empty()) return given;
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return L"";
    std::wstring path(self, length);
    path = path.substr(0, path.rfind(L'\\') + 1) + L"browser-settings.txt";
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return L"";
    char buffer[8192];
    DWORD got = 0;
    const BOOL read = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    if (!read) return L"";
    const std::string text(buffer, got), key = utf8(name) + "=";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with(key)) return wide(line.substr(key.size()));
    }
    return L"";
}

std::string inJob() {
    BOOL inside = FALSE;
    if (!IsProcessInJob(GetCurrentProcess(), nullptr, &inside)) return "unknown";
    return inside ? "1" : "0";
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    std::string log = "pid=" + std::to_string(GetCurrentProcessId()) + "\n";
    log += "flags=" + std::to_string(startup.dwFlags) + "\n";
    log += "show=" + std::to_string(startup.wShowWindow) + "\n";
    log += "stdin=" + handleKind(STD_INPUT_HANDLE) + "\n";
    log += "stdout=" + handleKind(STD_OUTPUT_HANDLE) + "\n";
    log += "stderr=" + handleKind(STD_ERROR_HANDLE) + "\n";
    log += "priority-class=" + std::to_string(GetPriorityClass(GetCurrentProcess())) + "\n";
    log += "io-priority=" + ioPriority() + "\n";
    log += "memory-priority=" + memoryPriority() + "\n";
    log += "in-job=" + inJob() + "\n";
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; i < count; ++i) log += "arg=" + utf8(args[i]) + "\n";
    LocalFree(args);

    const HANDLE file = CreateFileW(setting(L"KELVORA_BROWSER_LOG").c_str(), GENERIC_WRITE, 0,
                                    nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, log.data(), static_cast<DWORD>(log.size()), &written, nullptr);
        CloseHandle(file);
    }
    const std::wstring events = setting(L"KELVORA_BROWSER_EVENTS");
    const std::wstring hold = setting(L"KELVORA_BROWSER_HOLD_SECONDS");
    const DWORD seconds =
        hold.empty() ? 60 : static_cast<DWORD>(std::wcstoul(hold.c_str(), nullptr, 10));
    if (events.empty()) return 0;
    const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (events + L"-ready").c_str());
    const HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, (events + L"-release").c_str());
    if (ready) SetEvent(ready);
    if (release) WaitForSingleObject(release, seconds * 1000);
    return 0;
}
