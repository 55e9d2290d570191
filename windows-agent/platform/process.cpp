#include "platform/process.hpp"

#include "core/cmdline.hpp"
#include "core/messages.hpp"
#include "core/winpath.hpp"
#include "platform/environment.hpp"
#include "platform/inherit_list.hpp"
#include "platform/read_stream.hpp"
#include "platform/system_library.hpp"
#include "platform/win32.hpp"

namespace kelvora::platform {

using win32::Handle;

namespace {

Result<Handle> openNullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    Handle nul(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr));
    if (!nul) return std::unexpected(win32::pathError(messages::cannotOpen, "NUL", GetLastError()));
    return nul;
}

struct Child {
    Handle process;
    Handle thread;
};

struct Start {
    HANDLE input;
    HANDLE output; // standard output and standard error
    DWORD flags;   // creation flags
    // The child's current folder; empty for the agent's own.
    std::string folder;
};

// Starts the program hidden, with the given standard handles as its only inheritance.
Result<Child> spawn(const std::string& program, const std::vector<std::string>& arguments,
                    const Start& start) {
    constexpr std::string_view what = messages::cannotRun;
    // A relative path would be looked for from the current folder, where anything may lie.
    if (!winpath::isAbsolute(program))
        return std::unexpected(win32::pathError(what, program, ERROR_BAD_PATHNAME));
    const auto application = win32::windowsPath(what, program);
    if (!application) return std::unexpected(application.error());
    auto line = win32::windowsText(cmdline::compose(program, arguments), what, program);
    if (!line) return std::unexpected(line.error());
    const auto folder = win32::windowsPath(what, start.folder);
    if (!folder) return std::unexpected(folder.error());

    // Without the list the child would inherit every inheritable handle the agent holds,
    // the browser's ends of its pipes among them: no list, no child.
    win32::InheritList inherit(start.input == start.output
                                   ? std::vector<HANDLE>{start.input}
                                   : std::vector<HANDLE>{start.input, start.output});
    if (!inherit.get()) return std::unexpected(win32::pathError(what, program, inherit.error()));
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = start.input;
    startup.StartupInfo.hStdOutput = start.output;
    startup.StartupInfo.hStdError = start.output;
    startup.lpAttributeList = inherit.get();

    PROCESS_INFORMATION child{};
    if (!CreateProcessW(application->c_str(), line->data(), nullptr, nullptr, TRUE,
                        start.flags | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        folder->empty() ? nullptr : folder->c_str(), &startup.StartupInfo, &child))
        return std::unexpected(win32::pathError(what, program, GetLastError()));
    return Child{Handle(child.hProcess), Handle(child.hThread)};
}

// The tool's output. An anonymous pipe cannot be read overlapped, and a read that waits
// for a tool that never writes could not be held to the time limit; so it is a named pipe
// whose agent end is read overlapped, and whose other end, inheritable, becomes the tool's
// standard output and error. One instance only, made new and opened at once by the agent
// itself: no other program can be at either end.
struct OutputPipe {
    Handle reader;
    Handle writer;
};

Result<OutputPipe> outputPipe() {
    static LONG made = 0;
    // Numbers written by to_string: to_wstring formats through the C library's wide printf,
    // which alone is a fifth of the program.
    const std::wstring name =
        win32::wide("\\\\.\\pipe\\kelvora-tool-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(InterlockedIncrement(&made)));
    constexpr DWORD size = 64 * 1024;
    OutputPipe pipe;
    pipe.reader.reset(CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, size, size,
        0, nullptr));
    if (!pipe.reader)
        return std::unexpected(win32::systemError(messages::cannotCreatePipe, GetLastError()));
    // The access of an anonymous pipe's write end.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    pipe.writer.reset(CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0,
                                  &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!pipe.writer)
        return std::unexpected(win32::systemError(messages::cannotCreatePipe, GetLastError()));
    return pipe;
}

// A job that ends every process in it when its last handle is closed; none when Windows
// refuses one.
Handle toolJob() {
    Handle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job && !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits))
        job.reset();
    return job;
}

enum class Ending { Exited, TimedOut };

// Reads the tool's output while it runs and waits for its end, both within the deadline;
// the system's error code when waiting fails.
std::expected<Ending, DWORD> awaitTool(HANDLE process, win32::PipeCollector& output,
                                       std::string& into, const win32::Deadline& deadline) {
    while (!output.collect(into)) {
        const DWORD left = deadline.remaining();
        const HANDLE events[] = {output.event(), process};
        const DWORD woke =
            left == 0 ? WAIT_TIMEOUT : WaitForMultipleObjects(2, events, FALSE, left);
        if (woke == WAIT_OBJECT_0) continue;
        const DWORD error = GetLastError();
        if (woke == WAIT_OBJECT_0 + 1) {
            output.drain(into, deadline);
            return Ending::Exited;
        }
        output.stop(into);
        if (woke == WAIT_TIMEOUT) return Ending::TimedOut;
        return std::unexpected(error);
    }
    // The output has ended, or can no longer be read; the tool itself may still run.
    switch (WaitForSingleObject(process, deadline.remaining())) {
    case WAIT_OBJECT_0:
        return Ending::Exited;
    case WAIT_TIMEOUT:
        return Ending::TimedOut;
    default:
        return std::unexpected(GetLastError());
    }
}

// Ends the tool and, through its job, all it started. The tool is then waited for (a
// moment: ending is quick), so that the files it held are free again for the caller, which
// deletes the task file next.
void endTool(HANDLE job, HANDLE process) {
    if (!job || !TerminateJobObject(job, ERROR_TIMEOUT)) TerminateProcess(process, ERROR_TIMEOUT);
    WaitForSingleObject(process, 10000);
}

// Task Scheduler starts a task's program at the task's priority: for a document that
// names none, the below-normal class with low I/O and a lowered memory priority. A child
// started without a class of its own inherits a below-normal class, and what the agent
// starts detached is the browser, which becomes the user's whole browser session. So the
// agent first puts itself back at normal on all three counts, as any process may for
// itself without privileges, and what it starts then has normal to inherit (the class is
// also asked for the child itself at its start). A system that lacks a call or refuses one
// still gets the child.
void resumeNormalPriority() {
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Windows 8 and later.
    BOOL(WINAPI * setInformation)(HANDLE, PROCESS_INFORMATION_CLASS, LPVOID, DWORD) = nullptr;
    if (kernel && win32::bind(kernel, "SetProcessInformation", setInformation)) {
        MEMORY_PRIORITY_INFORMATION memory{MEMORY_PRIORITY_NORMAL};
        setInformation(GetCurrentProcess(), ProcessMemoryPriority, &memory, sizeof memory);
    }
    // The only Windows call for a process's I/O priority is background mode, whose end
    // undoes only a beginning the process made itself; the scheduler's low I/O is set from
    // outside. ntdll's own call sets it (the driver kit's ProcessIoPriority, with its
    // IoPriorityNormal), without privileges up to normal.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    LONG(WINAPI * setProcess)(HANDLE, ULONG, PVOID, ULONG) = nullptr;
    if (ntdll && win32::bind(ntdll, "NtSetInformationProcess", setProcess)) {
        constexpr ULONG processIoPriority = 33;
        ULONG normal = 2;
        setProcess(GetCurrentProcess(), processIoPriority, &normal, sizeof normal);
    }
}

} // namespace

Status startDetached(const std::string& program, const std::vector<std::string>& arguments) {
    const auto input = openNullDevice(GENERIC_READ);
    if (!input) return std::unexpected(input.error());
    const auto output = openNullDevice(GENERIC_WRITE);
    if (!output) return std::unexpected(output.error());
    resumeNormalPriority();
    const auto child =
        spawn(program, arguments, {input->get(), output->get(), NORMAL_PRIORITY_CLASS, {}});
    if (!child) return std::unexpected(child.error());
    return {}; // the child's handles are closed here, without waiting
}

Result<ToolRun> runTool(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds limit) {
    const win32::Deadline deadline(limit);
    const auto input = openNullDevice(GENERIC_READ);
    if (!input) return std::unexpected(input.error());
    auto pipe = outputPipe();
    if (!pipe) return std::unexpected(pipe.error());
    win32::PipeCollector output(pipe->reader.get());
    if (!output.ready())
        return std::unexpected(win32::systemError(messages::cannotCreatePipe, GetLastError()));

    // No console window: the agent has no console, so a tool gets a console of its own,
    // and a terminal that is the default one may show it whatever SW_HIDE says. Suspended
    // until it is in its job, so that whatever it starts is in the job too.
    const auto child = spawn(
        program, arguments,
        {input->get(), pipe->writer.get(), CREATE_NO_WINDOW | CREATE_SUSPENDED, systemDirectory()});
    if (!child) return std::unexpected(child.error());
    Handle job = toolJob();
    // Windows and Wine both allow a job inside the job the agent may itself run in. Where
    // one is refused all the same, the tool runs without it, and the limit ends the tool
    // alone.
    if (job && !AssignProcessToJobObject(job.get(), child->process.get())) job.reset();
    if (ResumeThread(child->thread.get()) == static_cast<DWORD>(-1)) {
        const DWORD error = GetLastError();
        endTool(job.get(), child->process.get());
        return std::unexpected(win32::pathError(messages::cannotRun, program, error));
    }
    // Our copy of the write end must go, or the pipe would never end.
    pipe->writer.reset();

    ToolRun run;
    const auto ending = awaitTool(child->process.get(), output, run.output, deadline);
    if (!ending || *ending == Ending::TimedOut) {
        endTool(job.get(), child->process.get());
        if (!ending)
            return std::unexpected(
                win32::pathError(messages::cannotWaitFor, program, ending.error()));
        run.timedOut = true;
        return run;
    }
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(child->process.get(), &exitCode))
        return std::unexpected(win32::pathError(messages::cannotWaitFor, program, GetLastError()));
    run.exitCode = exitCode;
    return run;
}

} // namespace kelvora::platform
