// kit-tool's one way of running another program: see runToFile in kit_tool.hpp.

#include "kit_tool.hpp"

#include "core/cmdline.hpp"

namespace kelvora::kit {

Ended runToFile(const std::wstring& program, const std::vector<std::string>& arguments,
                const std::wstring& output, DWORD limitMs) {
    Ended ended;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, 0, nullptr);
    // Nothing to read: a test program that waits for input would wait for ever.
    const HANDLE none = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE || none == INVALID_HANDLE_VALUE) {
        ended.error = GetLastError();
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        if (none != INVALID_HANDLE_VALUE) CloseHandle(none);
        return ended;
    }
    std::wstring line = wide(cmdline::compose(utf8(program), arguments));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = none;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION child{};
    LARGE_INTEGER frequency{}, start{}, end{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &child)) {
        ended.error = GetLastError();
    } else {
        ended.started = true;
        CloseHandle(child.hThread);
        if (WaitForSingleObject(child.hProcess, limitMs) == WAIT_TIMEOUT) {
            ended.stopped = true;
            TerminateProcess(child.hProcess, 1);
            WaitForSingleObject(child.hProcess, 30000);
        }
        GetExitCodeProcess(child.hProcess, &ended.exitCode);
        CloseHandle(child.hProcess);
    }
    QueryPerformanceCounter(&end);
    ended.seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart);
    CloseHandle(out);
    CloseHandle(none);
    return ended;
}

} // namespace kelvora::kit
