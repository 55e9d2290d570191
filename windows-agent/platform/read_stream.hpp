#pragma once
// Reading a stream handle (standard input, a tool's output pipe) to its real end. Shared by
// the platform's own .cpp files only.

#include <expected>
#include <windows.h>

namespace kelvora::platform::win32 {

// One read into buffer: the count of bytes read (at least 1), 0 at the end of the stream,
// or the system's error code. The zero-byte reads of a pipe that is still open are read
// past.
std::expected<DWORD, DWORD> readStream(HANDLE stream, char* buffer, DWORD size);

} // namespace kelvora::platform::win32
