// Stand-in for chrome.exe / msedge.exe. It records how it was started: its command line
// split back into arguments by the system's own rules, the show-window hint and what its
// standard handles are. Then it says it is ready and waits to be released, so that a test
// can see whether whoever started it waited for it.
//
// Environment: KELVORA_BROWSER_LOG  file to write (UTF-8, one "key=value" per line)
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

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    std::string log = "flags=" + std::to_string(startup.dwFlags) + "\n";
    log += "show=" + std::to_string(startup.wShowWindow) + "\n";
    log += "stdin=" + handleKind(STD_INPUT_HANDLE) + "\n";
    log += "stdout=" + handleKind(STD_OUTPUT_HANDLE) + "\n";
    log += "stderr=" + handleKind(STD_ERROR_HANDLE) + "\n";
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
