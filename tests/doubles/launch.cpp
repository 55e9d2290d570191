// Starts a program with variables set in its environment and waits for it. Wine gives the
// first process started from Linux its own LOCALAPPDATA and ProgramFiles whatever the
// Linux environment says; a process started by a Windows program keeps what it is given.
// With --lowered it first lowers itself as Task Scheduler lowers a task of the default
// priority (below-normal class, low I/O, low memory priority, each where the system lets
// it), and starts the program with no class of its own: the program gets whatever the
// system lets a child inherit.
// usage: launch.exe [--lowered] [NAME=VALUE ...] -- PROGRAM [ARG ...]
//        (exits with PROGRAM's code)

#include <windows.h>

#include <string>

namespace {

std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        out.push_back(c);
        backslashes = 0;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

void lowerItself() {
    const HANDLE self = GetCurrentProcess();
    SetPriorityClass(self, BELOW_NORMAL_PRIORITY_CLASS);
    using SetProcess = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG);
    const auto setProcess = reinterpret_cast<SetProcess>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationProcess")));
    ULONG low = 1; // ProcessIoPriority (33): IoPriorityLow
    if (setProcess) setProcess(self, 33, &low, sizeof low);
    using SetInformation = BOOL(WINAPI*)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD);
    const auto setInformation = reinterpret_cast<SetInformation>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetProcessInformation")));
    MEMORY_PRIORITY_INFORMATION memory{MEMORY_PRIORITY_LOW};
    if (setInformation) setInformation(self, ProcessMemoryPriority, &memory, sizeof memory);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    int i = 1;
    if (i < argc && std::wstring(argv[i]) == L"--lowered") {
        lowerItself();
        ++i;
    }
    for (; i < argc && std::wstring(argv[i]) != L"--"; ++i) {
        const std::wstring setting = argv[i];
        const auto eq = setting.find(L'=');
        if (eq == std::wstring::npos) return 2;
        SetEnvironmentVariableW(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str());
    }
    if (++i >= argc) return 2;
    std::wstring line;
    for (int k = i; k < argc; ++k) line += (k > i ? L" " : L"") + quoted(argv[k]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(argv[i], line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child))
        return 3;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    return static_cast<int>(code);
}
