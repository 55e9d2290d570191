#include "platform/stdio.hpp"

#include "core/messages.hpp"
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
    if (!got) return std::unexpected(win32::systemError(messages::cannotReadInput, got.error()));
    return *got;
}

Status StandardOutput::write(const char* buf, std::size_t n) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE)
        return std::unexpected(win32::systemError(messages::noOutput, ERROR_INVALID_HANDLE));
    if (!win32::writeAll(out, std::string_view(buf, n)))
        return std::unexpected(win32::systemError(messages::cannotWriteOutput, GetLastError()));
    return {};
}

} // namespace kelvora::platform
