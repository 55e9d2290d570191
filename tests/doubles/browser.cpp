// Stand-in for chrome.exe / msedge.exe. It records how it was started: its command line
// split back into arguments by the system's own rules, the show-window hint, what its
// standard handles are, the priorities it runs at (class, I/O and memory: what a parent
// gave it or let it inherit) and whether it runs inside a job. Then it says it is ready and waits
// to be released, so that a test can see whether whoever started it waited for it.
//
// Environment: KELVORA_BROWSER_LOG  file to write (UTF-8, one "key=value" per line:
//              flags, show, stdin, stdout, stderr, priority-class (GetPriorityClass, in
//              decimal: 32 normal, 16384 below normal), io-priority, memory-priority,
//              in-job (1 or 0), then one arg= per argument)
//              KELVORA_BROWSER_EVENTS  base name of the events "<base>-ready" (set when
//              the log is written) and "<base>-release" (awaited, at most 60 s)

#include "text.hpp"

#include <windows.h>

#include <shellapi.h>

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

std::string inJob() {
    BOOL inside = FALSE;
    if (!IsProcessInJob(GetCurrentProcess(), nullptr, &inside)) return "unknown";
    return inside ? "1" : "0";
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    std::string log = "flags=" + std::to_string(startup.dwFlags) + "\n";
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

    const HANDLE file = CreateFileW(env(L"KELVORA_BROWSER_LOG").c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, log.data(), static_cast<DWORD>(log.size()), &written, nullptr);
        CloseHandle(file);
    }
    const std::wstring events = env(L"KELVORA_BROWSER_EVENTS");
    if (events.empty()) return 0;
    const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, (events + L"-ready").c_str());
    const HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, (events + L"-release").c_str());
    if (ready) SetEvent(ready);
    if (release) WaitForSingleObject(release, 60000);
    return 0;
}
