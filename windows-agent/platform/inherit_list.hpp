#pragma once
// The handles a child process inherits: those in the list and no others, whatever else the
// starting process holds open. Shared by the platform's own .cpp files (and the tests'
// starts, which must hand a child exactly what a browser does).

#include <vector>
#include <windows.h>

namespace kelvora::platform::win32 {

// Without such a list, CreateProcessW with inheritance on hands the child every
// inheritable handle of the process: another child's pipe ends among them, which then stay
// open for as long as this child runs.
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles);
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList();

    // For STARTUPINFOEXW::lpAttributeList; null when Windows refused the list.
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return ready_ ? list_ : nullptr; }
    // Why it was refused.
    DWORD error() const { return error_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ready_ = false;
    DWORD error_ = ERROR_SUCCESS;
};

} // namespace kelvora::platform::win32
