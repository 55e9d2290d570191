#pragma once
// Shared by the platform's own .cpp files only: text conversion at the Windows calls and
// the one place where Windows error codes become the agent's error texts.

#include "core/error.hpp"
#include "core/windows_error.hpp"
#include "platform/handle.hpp"

#include <string>
#include <string_view>
#include <windows.h>

namespace kelvora::platform::win32 {

// UTF-8 to the zero-terminated UTF-16 that the W functions take, and back.
std::wstring wide(std::string_view text);
std::string narrow(std::wstring_view text);

// A path or a command line for a Windows call. Windows takes the text up to its first NUL,
// so a text that holds one would name another, shorter, path or program ("C:\x.exe" for
// "C:\x.exe<NUL>\chrome.exe"): it is refused, as Windows refuses a name it cannot take,
// with pathError(what, named, ERROR_INVALID_NAME). `named` is the path the error names
// (the program, for a command line).
Result<std::wstring> windowsText(std::string_view text, std::string_view what,
                                 std::string_view named);
inline Result<std::wstring> windowsPath(std::string_view what, std::string_view path) {
    return windowsText(path, what, path);
}

// A Windows error code as core takes it (core/windows_error.hpp): the one place where a
// code becomes a WindowsError. Every code core names is the SDK's own.
static_assert(WindowsError::Success == WindowsError{ERROR_SUCCESS});
static_assert(WindowsError::FileNotFound == WindowsError{ERROR_FILE_NOT_FOUND});
static_assert(WindowsError::PathNotFound == WindowsError{ERROR_PATH_NOT_FOUND});
static_assert(WindowsError::AccessDenied == WindowsError{ERROR_ACCESS_DENIED});
static_assert(WindowsError::SharingViolation == WindowsError{ERROR_SHARING_VIOLATION});
static_assert(WindowsError::LockViolation == WindowsError{ERROR_LOCK_VIOLATION});
constexpr WindowsError windowsError(DWORD code) {
    return WindowsError{code};
}

// The system's own description of an error code, without the trailing line break.
std::string systemMessage(DWORD code);

// "<what>: <system's reason> (mã <code>)." — the one form of a failed Windows call.
Error systemError(std::string_view what, DWORD code);

// The same with the path it concerns: "<what> “<path>”: <reason> (mã <code>)."
Error pathError(std::string_view what, std::string_view path, DWORD code);

// The one owner of a handle, shared with the platform's public headers.
using Handle = platform::Handle;
static_assert(sizeof(HANDLE) == sizeof(void*));

// Writes all of bytes, in pieces of at most 1 MiB and continuing after short writes; false
// with GetLastError set when a write fails.
bool writeAll(HANDLE handle, std::string_view bytes);

} // namespace kelvora::platform::win32
