#include "platform/process.hpp"

#include "core/cmdline.hpp"
#include "platform/win32.hpp"

namespace kelvora::platform {

using win32::Handle;
using win32::wide;

namespace {

Handle openNullDevice(DWORD access) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                              OPEN_EXISTING, 0, nullptr));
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

} // namespace

Status startDetached(const std::string& program, const std::vector<std::string>& arguments) {
    const Handle input = openNullDevice(GENERIC_READ);
    const Handle output = openNullDevice(GENERIC_WRITE);
    if (!input || !output)
        return std::unexpected(win32::pathError("Không mở được", "NUL", GetLastError()));
    InheritList inherit({input.get(), output.get()});

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output.get();
    startup.StartupInfo.hStdError = output.get();
    startup.lpAttributeList = inherit.get();
    const DWORD flags = startup.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0;

    const std::wstring application = wide(program);
    std::wstring line = wide(cmdline::compose(program, arguments));
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup.StartupInfo, &child))
        return std::unexpected(win32::pathError("Không chạy được", program, GetLastError()));
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return {};
}

} // namespace kelvora::platform
