// kit-tool's one way of running another program: see runToFile in kit_tool.hpp.

#include "kit_tool.hpp"

#include "core/cmdline.hpp"

namespace kelvora::kit {

namespace {

// A job that ends every process in it when its last handle closes, so that not even a
// kit-tool that is itself ended leaves a test's children running.
HANDLE killingJob() {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Every process of the job ended, and awaited (at most 30 s) until none is left.
void endJob(HANDLE job) {
    TerminateJobObject(job, 1);
    for (int i = 0; i < 300; ++i) {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
        if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                       nullptr) ||
            info.ActiveProcesses == 0)
            return;
        Sleep(100);
    }
}

} // namespace

Ended runToFile(const std::wstring& program, const std::vector<std::string>& arguments,
                const std::wstring& output, DWORD limitMs, const RunPlace& place) {
    Ended ended;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                   CREATE_ALWAYS, 0, nullptr);
    // Nothing to read: a test program that waits for input would wait for ever.
    const HANDLE none = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, 0, nullptr);
    const HANDLE job = killingJob();
    if (out == INVALID_HANDLE_VALUE || none == INVALID_HANDLE_VALUE || job == nullptr) {
        ended.error = GetLastError();
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
        if (none != INVALID_HANDLE_VALUE) CloseHandle(none);
        if (job != nullptr) CloseHandle(job);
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
    // Suspended until it is in its job, so that whatever it starts is in the job too.
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, place.folder.empty() ? nullptr : place.folder.c_str(), &startup,
                        &child)) {
        ended.error = GetLastError();
    } else if (!AssignProcessToJobObject(job, child.hProcess)) {
        ended.error = GetLastError();
        ended.noJob = true;
        TerminateProcess(child.hProcess, 1);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    } else {
        ended.started = true;
        ResumeThread(child.hThread);
        CloseHandle(child.hThread);
        const HANDLE waits[] = {child.hProcess, place.interrupt};
        const DWORD woke =
            WaitForMultipleObjects(place.interrupt != nullptr ? 2 : 1, waits, FALSE, limitMs);
        if (woke == WAIT_TIMEOUT)
            ended.stopped = true;
        else if (woke == WAIT_OBJECT_0 + 1)
            ended.interrupted = true;
        // Whatever it started goes with it, also when it ended by itself.
        endJob(job);
        WaitForSingleObject(child.hProcess, 30000);
        GetExitCodeProcess(child.hProcess, &ended.exitCode);
        CloseHandle(child.hProcess);
    }
    QueryPerformanceCounter(&end);
    ended.seconds = static_cast<double>(end.QuadPart - start.QuadPart) /
                    static_cast<double>(frequency.QuadPart);
    CloseHandle(job);
    CloseHandle(out);
    CloseHandle(none);
    return ended;
}

} // namespace kelvora::kit
