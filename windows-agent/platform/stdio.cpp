#include "platform/stdio.hpp"

#include "platform/read_stream.hpp"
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
    const auto got = win32::readStream(in, buf, chunk(n));
    if (!got)
        return std::unexpected(win32::systemError("Không đọc được đầu vào chuẩn", got.error()));
    return *got;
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
