#include "platform/read_stream.hpp"

#include "core/stream_read.hpp"

namespace kelvora::platform::win32 {

namespace {

StreamKind kindOf(HANDLE stream) {
    switch (GetFileType(stream)) {
    case FILE_TYPE_PIPE:
        return StreamKind::Pipe;
    case FILE_TYPE_DISK:
    case FILE_TYPE_CHAR: // the null device among them
        return StreamKind::File;
    default:
        return StreamKind::Other;
    }
}

ReadFailure failureOf(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS:
        return ReadFailure::None;
    case ERROR_BROKEN_PIPE:
        return ReadFailure::BrokenPipe;
    case ERROR_HANDLE_EOF:
        return ReadFailure::EndOfFile;
    default:
        return ReadFailure::Other;
    }
}

} // namespace

std::expected<DWORD, DWORD> readStream(HANDLE stream, char* buffer, DWORD size) {
    const StreamKind kind = kindOf(stream);
    for (;;) {
        DWORD got = 0;
        const DWORD error =
            ReadFile(stream, buffer, size, &got, nullptr) ? ERROR_SUCCESS : GetLastError();
        switch (readStep(kind, failureOf(error), got)) {
        case ReadStep::Data:
            return got;
        case ReadStep::Again:
            continue;
        case ReadStep::End:
            return 0;
        case ReadStep::Error:
            return std::unexpected(error);
        }
    }
}

} // namespace kelvora::platform::win32
