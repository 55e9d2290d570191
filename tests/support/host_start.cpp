#include "support/host_start.hpp"

#include "support/frame.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kelvora::test {

namespace {

using Clock = std::chrono::steady_clock;

void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + " failed, error " + std::to_string(GetLastError()));
}

class Owned {
public:
    Owned() = default;
    explicit Owned(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        reset();
        h_ = std::exchange(other.h_, nullptr);
        return *this;
    }
    ~Owned() { reset(); }
    HANDLE get() const { return h_; }
    HANDLE* out() { return &h_; }
    void reset() {
        if (h_) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// What is left of the run's time, for one wait.
class Deadline {
public:
    explicit Deadline(DWORD ms) : end_(Clock::now() + std::chrono::milliseconds(ms)) {}
    DWORD left() const {
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now());
        return rest.count() > 0 ? static_cast<DWORD>(rest.count()) : 0;
    }

private:
    Clock::time_point end_;
};

bool wholeFrame(const std::string& output) {
    return output.size() >= 4 && output.size() - 4 >= declaredLength(output);
}

std::string quotedIfSpaced(const std::string& path) {
    return path.find(' ') == std::string::npos ? path : "\"" + path + "\"";
}

std::string folderOf(const std::string& path) {
    return path.substr(0, path.find_last_of("\\/"));
}

// The child and everything it starts belong to one job, which the run ends as a whole when
// its time is up.
struct Started {
    Owned job;
    Owned process;
};

Started startInJob(const std::string& program, const std::string& commandLine, const HostRun& run,
                   STARTUPINFOEXW& startup, bool inheritHandles, DWORD flags) {
    Started child;
    *child.job.out() = CreateJobObjectW(nullptr, nullptr);
    check(child.job.get() != nullptr, "CreateJobObjectW");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(child.job.get(), JobObjectExtendedLimitInformation, &limits,
                            sizeof limits);
    std::wstring environment = environmentBlock(run.env);
    std::wstring line = wide(commandLine);
    PROCESS_INFORMATION info{};
    check(createProcess(program, line, inheritHandles,
                        flags | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                        wide(folderOf(run.agent)), startup.StartupInfo, info),
          "starting " + commandLine);
    *child.process.out() = info.hProcess;
    AssignProcessToJobObject(child.job.get(), info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    return child;
}

// The handles the child may inherit, and nothing else.
class InheritOnly {
public:
    explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        check(InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
                  UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                            handles_.data(), handles_.size() * sizeof(HANDLE),
                                            nullptr, nullptr),
              "the handle list");
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    ~InheritOnly() { DeleteProcThreadAttributeList(list_); }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Ends the run: waits for the child within what is left of the time, else ends its job.
void finish(Outcome& outcome, Started& child, const Deadline& deadline) {
    outcome.finished = WaitForSingleObject(child.process.get(), deadline.left()) == WAIT_OBJECT_0;
    if (!outcome.finished) TerminateJobObject(child.job.get(), 1);
    GetExitCodeProcess(child.process.get(), &outcome.exitCode);
}

// --- Chrome's two starts: a pair of named pipes, the browser holding the server ends ---

class Overlapped {
public:
    Overlapped() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        check(event_.get() != nullptr, "CreateEventW");
    }
    OVERLAPPED* get() {
        ResetEvent(event_.get());
        overlapped_ = {};
        overlapped_.hEvent = event_.get();
        return &overlapped_;
    }
    // Waits for the operation that `started` began on `handle`; cancels it when the time is
    // up. False when it failed or did not complete.
    bool complete(HANDLE handle, BOOL started, DWORD& bytes, const Deadline& deadline) {
        bytes = 0;
        if (!started && GetLastError() != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(event_.get(), deadline.left()) != WAIT_OBJECT_0) {
            CancelIoEx(handle, &overlapped_);
            GetOverlappedResult(handle, &overlapped_, &bytes, TRUE);
            return false;
        }
        return GetOverlappedResult(handle, &overlapped_, &bytes, FALSE) != FALSE;
    }

private:
    Owned event_;
    OVERLAPPED overlapped_{};
};

std::wstring pipeName(const char* direction, const std::string& suffix) {
    return wide(std::string("\\\\.\\pipe\\chrome.nativeMessaging.") + direction + "." + suffix);
}

std::string uniqueSuffix() {
    static LONG counter = 0;
    char text[64];
    snprintf(text, sizeof text, "%lx%llx%lx", GetCurrentProcessId(),
             static_cast<unsigned long long>(GetTickCount64()), InterlockedIncrement(&counter));
    return text;
}

Owned serverEnd(const std::wstring& name, DWORD direction) {
    constexpr DWORD buffer = 64 * 1024;
    Owned pipe(CreateNamedPipeW(
        name.c_str(), direction | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, buffer, buffer, 5000, nullptr));
    check(pipe.get() != nullptr, "CreateNamedPipeW");
    return pipe;
}

// Waits until the host side has opened the pipe.
bool connected(HANDLE pipe, Overlapped& overlapped, const Deadline& deadline) {
    const BOOL started = ConnectNamedPipe(pipe, overlapped.get());
    if (!started && GetLastError() == ERROR_PIPE_CONNECTED) return true;
    DWORD unused = 0;
    return overlapped.complete(pipe, started, unused, deadline);
}

Outcome throughNamedPipes(HostStart how, const HostRun& run) {
    Outcome outcome;
    const Deadline deadline(run.timeoutMs);
    const std::string suffix = uniqueSuffix();
    const std::wstring inName = pipeName("in", suffix), outName = pipeName("out", suffix);
    Owned in = serverEnd(inName, PIPE_ACCESS_OUTBOUND);
    Owned out = serverEnd(outName, PIPE_ACCESS_INBOUND);
    const std::string hostLine = quotedIfSpaced(run.agent) + " " + run.arguments;

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    Started child;
    if (how == HostStart::CommandInterpreter) {
        std::wstring comspec(MAX_PATH, L'\0');
        comspec.resize(GetEnvironmentVariableW(L"COMSPEC", comspec.data(), MAX_PATH));
        check(!comspec.empty(), "COMSPEC");
        const std::string interpreter = narrow(comspec);
        // Chrome has no console, so the interpreter gets one of its own, which the hidden
        // flag keeps out of sight. A test program has a console, which the interpreter would
        // share and write to; CREATE_NO_WINDOW gives it its own, without a window (under
        // Wine a console with a window takes about ten seconds to start). The host sees the
        // same either way: a GUI program on the pipes the interpreter opened.
        startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = SW_HIDE;
        child = startInJob(interpreter,
                           quotedIfSpaced(interpreter) + " /d /s /c \"" + hostLine + "\" < " +
                               narrow(inName) + " > " + narrow(outName),
                           run, startup, false, CREATE_NO_WINDOW);
    } else {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        Owned reading(CreateFileW(inName.c_str(), FILE_READ_DATA | SYNCHRONIZE, 0, &inheritable,
                                  OPEN_EXISTING, 0, nullptr));
        Owned writing(CreateFileW(outName.c_str(), FILE_WRITE_DATA | SYNCHRONIZE, 0, &inheritable,
                                  OPEN_EXISTING, 0, nullptr));
        check(reading.get() && writing.get(), "opening the host's ends of the pipes");
        InheritOnly inherit({reading.get(), writing.get()});
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = reading.get();
        startup.StartupInfo.hStdOutput = writing.get();
        startup.StartupInfo.hStdError = nullptr;
        startup.lpAttributeList = inherit.get();
        child = startInJob(run.agent, hostLine, run, startup, true, EXTENDED_STARTUPINFO_PRESENT);
    }
    outcome.started = true;

    Overlapped inOp, outOp;
    if (connected(in.get(), inOp, deadline) && connected(out.get(), outOp, deadline)) {
        DWORD written = 0;
        inOp.complete(in.get(),
                      WriteFile(in.get(), run.input.data(), static_cast<DWORD>(run.input.size()),
                                nullptr, inOp.get()),
                      written, deadline);
        if (run.inputEnds) in.reset();
        for (;;) {
            // Chrome closes its end of the host's input once the answer is in.
            if (wholeFrame(outcome.output)) in.reset();
            char chunk[4096];
            DWORD got = 0;
            if (!outOp.complete(out.get(),
                                ReadFile(out.get(), chunk, sizeof chunk, nullptr, outOp.get()), got,
                                deadline) ||
                deadline.left() == 0)
                break;
            outcome.output.append(chunk, got);
        }
    }
    in.reset();
    finish(outcome, child, deadline);
    return outcome;
}

// --- Standard input on an anonymous pipe, a file or the null device ---

// The test support's own run, given the standard input made here.
Outcome throughHandles(HostStart how, const HostRun& host) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    Owned input, writer;
    TempDir folder;
    if (how == HostStart::AnonymousPipe) {
        // Larger than any input, so that it is all in the pipe before the host starts.
        check(CreatePipe(input.out(), writer.out(), &inheritable, 1 << 20), "CreatePipe");
        SetHandleInformation(writer.get(), HANDLE_FLAG_INHERIT, 0);
        DWORD written = 0;
        check(WriteFile(writer.get(), host.input.data(), static_cast<DWORD>(host.input.size()),
                        &written, nullptr),
              "writing the input");
        // Otherwise open until the host has ended, and so has answered.
        if (host.inputEnds) writer.reset();
    } else {
        const std::string path = how == HostStart::File ? folder / "request.bin" : "NUL";
        if (how == HostStart::File) writeFile(path, host.input);
        *input.out() = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable,
                                   OPEN_EXISTING, 0, nullptr);
        check(input.get() != INVALID_HANDLE_VALUE && input.get(), "opening " + path);
    }
    Launch launch;
    launch.program = host.agent;
    launch.commandLine = quotedIfSpaced(host.agent) + " " + host.arguments;
    launch.env = host.env;
    launch.workingDir = folderOf(host.agent);
    launch.standardInput = input.get();
    launch.timeoutMs = host.timeoutMs;
    return run(launch);
}

} // namespace

std::string nameOf(HostStart how) {
    switch (how) {
    case HostStart::CommandInterpreter:
        return "CommandInterpreter";
    case HostStart::Direct:
        return "Direct";
    case HostStart::AnonymousPipe:
        return "AnonymousPipe";
    case HostStart::File:
        return "File";
    case HostStart::NullDevice:
        return "NullDevice";
    }
    return "?";
}

Outcome startHost(HostStart how, const HostRun& run) {
    if (how == HostStart::CommandInterpreter || how == HostStart::Direct)
        return throughNamedPipes(how, run);
    return throughHandles(how, run);
}

} // namespace kelvora::test
