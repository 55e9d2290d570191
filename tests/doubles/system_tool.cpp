// Runs the system's own tool of this program's file name: a test's SystemRoot names a
// folder of stand-ins, and a tool that the tests use for real (reg.exe, whose keys they
// read back) is this program under the tool's name there, so that the agent, which takes
// every tool from SystemRoot, still reaches the real one.
//
// The real tool gets this program's command line after the program name, byte for byte,
// its standard handles, its folder and its environment with SystemRoot set back to the
// Windows folder, and its exit code comes back as this program's. A copy of the real tool
// would not do: a Windows tool copied out of System32 loses its message resources (they
// lie in the language folders beside it), and Wine's are placeholders of a built-in
// program. No time limit of its own: whoever started it (the agent under its limit, or a
// test) runs it in a job, which ends the tool with it.

#include "text.hpp"

#include <windows.h>

#include <string>

namespace {

using kelvora::stand_in::utf8;

// What follows the program's name on the command line, read by the rules by which Windows
// itself finds the name: up to the closing quotation mark, or to the first blank.
const wchar_t* afterProgramName(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        return *line ? line + 1 : line;
    }
    while (*line && *line != L' ' && *line != L'\t') ++line;
    return line;
}

// The failure as a Windows tool reports one: its code in hexadecimal, for the agent to find.
int fail(const std::wstring& what, DWORD code) {
    wchar_t hex[16];
    wsprintfW(hex, L"%08lX", static_cast<unsigned long>(HRESULT_FROM_WIN32(code)));
    const std::string message = utf8(L"ERROR: " + what + L" (0x" + hex + L")\r\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), message.data(), static_cast<DWORD>(message.size()),
              &written, nullptr);
    return 1;
}

} // namespace

int wmain() {
    wchar_t self[MAX_PATH];
    const DWORD selfLength = GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t system[MAX_PATH];
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    wchar_t windows[MAX_PATH];
    const UINT windowsLength = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (selfLength == 0 || selfLength >= MAX_PATH || systemLength == 0 ||
        systemLength >= MAX_PATH || windowsLength == 0 || windowsLength >= MAX_PATH)
        return fail(L"the system folder is not known", GetLastError());
    const std::wstring own(self, selfLength);
    const std::wstring real =
        std::wstring(system, systemLength) + own.substr(own.find_last_of(L'\\'));
    // In the system folder itself it would only start itself again.
    if (CompareStringOrdinal(own.c_str(), -1, real.c_str(), -1, TRUE) == CSTR_EQUAL)
        return fail(L"this stand-in lies in the system folder in place of " + real,
                    ERROR_INVALID_FUNCTION);
    SetEnvironmentVariableW(L"SystemRoot", windows);

    std::wstring line = L"\"" + real + L"\"" + afterProgramName(GetCommandLineW());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(real.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &child))
        return fail(L"the system's tool " + real + L" did not start", GetLastError());
    CloseHandle(child.hThread);
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hProcess);
    return static_cast<int>(exitCode);
}
