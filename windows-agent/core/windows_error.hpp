#pragma once
// The Windows error codes that core's decisions tell apart, with their winerror.h values.
// Each is named after its winerror.h macro, ERROR_ left out and the rest in PascalCase
// (ERROR_ACCESS_DENIED is WindowsError::AccessDenied): the macro's own spelling cannot be
// declared here, because platform/ sees this header and winerror.h together, and the
// preprocessor would put the macro's number in place of the name. platform/win32.hpp
// checks every value against winerror.h and is the one place that turns a Windows code
// into this type. Any other code is a value of the type too, with no name of its own.

#include <cstdint>

namespace kelvora {

enum class WindowsError : std::uint32_t {
    Success = 0,
    FileNotFound = 2,
    PathNotFound = 3,
    AccessDenied = 5,
    SharingViolation = 32,
    LockViolation = 33,
};

} // namespace kelvora
