#pragma once
// Shared by the platform's own .cpp files only: text conversion at the Windows calls and
// the one place where Windows error codes become the agent's error texts.

#include "core/error.hpp"

#include <string>
#include <string_view>
#include <windows.h>

namespace kelvora::platform::win32 {

// UTF-8 to the zero-terminated UTF-16 that the W functions take, and back.
std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's own description of an error code, without the trailing line break.
std::string systemMessage(DWORD code);

// "<what>: <system's reason> (mã <code>)." — the one form of a failed Windows call.
Error systemError(std::string_view what, DWORD code);

// The same with the path it concerns: "<what> “<path>”: <reason> (mã <code>)."
Error pathError(std::string_view what, std::string_view path, DWORD code);

// Closes a handle when it goes out of scope.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : handle_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Handle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    HANDLE release() {
        HANDLE h = handle_;
        handle_ = nullptr;
        return h;
    }
    void reset(HANDLE h = nullptr) {
        if (handle_) CloseHandle(handle_);
        handle_ = h;
    }

private:
    HANDLE handle_ = nullptr;
};

} // namespace kelvora::platform::win32
