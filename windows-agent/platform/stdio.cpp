#include "platform/stdio.hpp"

#include "platform/win32.hpp"

#include <algorithm>

namespace kelvora::platform {

namespace {

constexpr DWORD chunk(std::size_t n) {
    return static_cast<DWORD>(std::min<std::size_t>(n, 1u << 20));
}

} // namespace

Result<std::size_t> StandardInput::read(char* buf, std::size_t n) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return 0;
    DWORD got = 0;
    if (ReadFile(in, buf, chunk(n), &got, nullptr)) return got;
    const DWORD error = GetLastError();
    // The writer closing its end of the pipe is the end of the input, not a failure.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    return std::unexpected(win32::systemError("Không đọc được đầu vào chuẩn", error));
}

Status StandardOutput::write(const char* buf, std::size_t n) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return std::unexpected(win32::systemError("Không có đầu ra chuẩn", ERROR_INVALID_HANDLE));
    while (n > 0) {
        DWORD written = 0;
        if (!WriteFile(out, buf, chunk(n), &written, nullptr))
            return std::unexpected(
                win32::systemError("Không ghi được đầu ra chuẩn", GetLastError()));
        buf += written;
        n -= written;
    }
    return {};
}

} // namespace kelvora::platform
