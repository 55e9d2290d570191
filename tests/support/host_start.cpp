#include "support/host_start.hpp"

#include "support/check.hpp"
#include "support/frame.hpp"

#include <chrono>
#include <stdexcept>

namespace kelvora::test {

namespace {

using Clock = std::chrono::steady_clock;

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

// Ends the run: waits for the child within what is left of the time, else ends its job.
void finish(Outcome& outcome, const Child& child, const Deadline& deadline) {
    outcome.finished = child.ends(deadline.left());
    if (!outcome.finished) child.end();
    outcome.exitCode = child.exitCode();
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
    Handle event_;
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

Handle serverEnd(const std::wstring& name, DWORD direction) {
    constexpr DWORD buffer = 64 * 1024;
    Handle pipe(CreateNamedPipeW(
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
    Handle in = serverEnd(inName, PIPE_ACCESS_OUTBOUND);
    Handle out = serverEnd(outName, PIPE_ACCESS_INBOUND);
    const std::string hostLine = quotedIfSpaced(run.agent) + " " + run.arguments;

    Start start;
    start.env = run.env;
    start.workingDir = folderOf(run.agent);
    Child child;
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
        start.program = interpreter;
        start.commandLine = quotedIfSpaced(interpreter) + " /d /s /c \"" + hostLine + "\" < " +
                            narrow(inName) + " > " + narrow(outName);
        start.hidden = true;
        start.flags = CREATE_NO_WINDOW;
        child = Child(start);
    } else {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        Handle reading(CreateFileW(inName.c_str(), FILE_READ_DATA | SYNCHRONIZE, 0, &inheritable,
                                   OPEN_EXISTING, 0, nullptr));
        Handle writing(CreateFileW(outName.c_str(), FILE_WRITE_DATA | SYNCHRONIZE, 0, &inheritable,
                                   OPEN_EXISTING, 0, nullptr));
        check(reading.get() && writing.get(), "opening the host's ends of the pipes");
        start.program = run.agent;
        start.commandLine = hostLine;
        start.standard = Start::Standard{reading.get(), writing.get(), nullptr};
        child = Child(start);
    }
    if (!child.started())
        throw std::runtime_error("starting " + start.commandLine + " failed, error " +
                                 std::to_string(child.startError()));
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
    Launch launch;
    launch.program = host.agent;
    launch.commandLine = quotedIfSpaced(host.agent) + " " + host.arguments;
    launch.env = host.env;
    launch.workingDir = folderOf(host.agent);
    launch.timeoutMs = host.timeoutMs;
    if (how == HostStart::AnonymousPipe) {
        launch.input = host.input;
        // Otherwise open until the host has ended, and so has answered.
        launch.inputEnds = host.inputEnds;
        return run(launch);
    }
    TempDir folder;
    const std::string path = how == HostStart::File ? folder / "request.bin" : "NUL";
    if (how == HostStart::File) writeFile(path, host.input);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const Handle input(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable,
                                   OPEN_EXISTING, 0, nullptr));
    check(input.get() != nullptr, "opening " + path);
    launch.standardInput = input.get();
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
