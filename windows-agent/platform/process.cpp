#include "platform/process.hpp"

#include "core/cmdline.hpp"
#include "core/messages.hpp"
#include "platform/read_stream.hpp"
#include "platform/win32.hpp"

namespace kelvora::platform {

using win32::Handle;
using win32::wide;

namespace {

Result<Handle> openNullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    Handle nul(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr));
    if (!nul) return std::unexpected(win32::pathError(messages::cannotOpen, "NUL", GetLastError()));
    return nul;
}

// Only the handles in the list reach the child, whatever else the agent holds open.
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        ready_ =
            InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
            UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr);
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList() {
        if (ready_) DeleteProcThreadAttributeList(list_);
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return ready_ ? list_ : nullptr; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ready_ = false;
};

struct Child {
    Handle process;
};

// Starts the program hidden, with the given standard handles as its only inheritance.
Result<Child> spawn(const std::string& program, const std::vector<std::string>& arguments,
                    HANDLE input, HANDLE output) {
    InheritList inherit(input == output ? std::vector<HANDLE>{input}
                                        : std::vector<HANDLE>{input, output});
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    startup.lpAttributeList = inherit.get();
    const DWORD flags = startup.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0;

    const std::wstring application = wide(program);
    std::wstring line = wide(cmdline::compose(program, arguments));
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup.StartupInfo, &child))
        return std::unexpected(win32::pathError(messages::cannotRun, program, GetLastError()));
    CloseHandle(child.hThread);
    return Child{Handle(child.hProcess)};
}

} // namespace

Status startDetached(const std::string& program, const std::vector<std::string>& arguments) {
    const auto input = openNullDevice(GENERIC_READ);
    if (!input) return std::unexpected(input.error());
    const auto output = openNullDevice(GENERIC_WRITE);
    if (!output) return std::unexpected(output.error());
    const auto child = spawn(program, arguments, input->get(), output->get());
    if (!child) return std::unexpected(child.error());
    return {}; // the child's handle is closed here, without waiting
}

Result<ToolRun> runTool(const std::string& program, const std::vector<std::string>& arguments) {
    const auto input = openNullDevice(GENERIC_READ);
    if (!input) return std::unexpected(input.error());
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
        return std::unexpected(win32::systemError(messages::cannotCreatePipe, GetLastError()));
    Handle reader(readEnd);
    Handle writer(writeEnd);
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);

    const auto child = spawn(program, arguments, input->get(), writer.get());
    if (!child) return std::unexpected(child.error());
    // Our copy of the write end must go, or the read below would never see the end.
    writer.reset();

    // Drained while the tool runs: a tool blocked on a full pipe would never end.
    ToolRun run;
    char chunk[16 * 1024];
    for (;;) {
        const auto got = win32::readStream(reader.get(), chunk, sizeof chunk);
        if (!got || *got == 0) break;
        run.output.append(chunk, *got);
    }
    // Closed before the wait: after a failed read, a tool that goes on writing must find
    // the pipe broken rather than full.
    reader.reset();

    DWORD exitCode = 0;
    if (WaitForSingleObject(child->process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(child->process.get(), &exitCode))
        return std::unexpected(win32::pathError(messages::cannotWaitFor, program, GetLastError()));
    run.exitCode = exitCode;
    return run;
}

} // namespace kelvora::platform
