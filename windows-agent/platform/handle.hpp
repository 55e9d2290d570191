#pragma once
// Ownership of a Windows handle, for the platform's headers that must not include
// <windows.h>: a HANDLE is a pointer, held here as one.

namespace kelvora::platform {

// Closes its handle when it goes out of scope. Both of Windows' "no handle" values, null
// and INVALID_HANDLE_VALUE, are held as null.
class Handle {
public:
    Handle() = default;
    explicit Handle(void* h) { reset(h); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Handle() { reset(); }

    void* get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void* release() {
        void* h = handle_;
        handle_ = nullptr;
        return h;
    }
    void reset(void* h = nullptr);

private:
    void* handle_ = nullptr;
};

} // namespace kelvora::platform
