#include "platform/read_stream.hpp"

#include <algorithm>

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
    // Every call ends with bytes or with the end, so the zero-byte reads since the last
    // byte are the ones of this call.
    StreamReads reads;
    for (;;) {
        DWORD got = 0;
        const DWORD error =
            ReadFile(stream, buffer, size, &got, nullptr) ? ERROR_SUCCESS : GetLastError();
        // When zero bytes are not the end: core/stream_read.hpp.
        switch (readOutcome(reads, kind, failureOf(error), got)) {
        case ReadOutcome::Data:
            return got;
        case ReadOutcome::Again:
            continue;
        case ReadOutcome::End:
            return 0;
        case ReadOutcome::Error:
            return std::unexpected(error);
        }
    }
}

Deadline::Deadline(std::chrono::milliseconds span)
    : end_(GetTickCount64() +
           static_cast<ULONGLONG>(std::max<std::chrono::milliseconds::rep>(span.count(), 0))) {}

DWORD Deadline::remaining() const {
    const ULONGLONG now = GetTickCount64();
    if (now >= end_) return 0;
    // INFINITE itself would be no limit at all.
    return static_cast<DWORD>(std::min<ULONGLONG>(end_ - now, INFINITE - 1));
}

PipeCollector::PipeCollector(HANDLE pipe)
    : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    overlapped_.hEvent = event_.get();
}

PipeCollector::~PipeCollector() {
    std::string discarded;
    stop(discarded);
}

bool PipeCollector::collect(std::string& into) {
    if (inFlight_) {
        DWORD got = 0;
        const DWORD error =
            GetOverlappedResult(pipe_, &overlapped_, &got, FALSE) ? ERROR_SUCCESS : GetLastError();
        if (error == ERROR_IO_INCOMPLETE) return false;
        inFlight_ = false;
        take(error, got, into);
    }
    if (!ended_) start(into);
    return ended_;
}

void PipeCollector::drain(std::string& into, const Deadline& deadline) {
    while (!collect(into) && deadline.remaining() > 0) {
        if (WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0) continue;
        // On Windows a read in flight has found the pipe empty; Wine may complete it a
        // moment after the bytes came, so bytes still in the pipe are waited for.
        DWORD available = 0;
        if (!PeekNamedPipe(pipe_, nullptr, 0, nullptr, &available, nullptr) || available == 0)
            break;
        WaitForSingleObject(event_.get(), deadline.remaining());
    }
    stop(into);
}

void PipeCollector::stop(std::string& into) {
    if (inFlight_) {
        // A cancelled read of a pipe completes at once; until it has, the buffer is still
        // the read's.
        CancelIoEx(pipe_, &overlapped_);
        DWORD got = 0;
        if (GetOverlappedResult(pipe_, &overlapped_, &got, TRUE) && got > 0)
            into.append(buffer_, got);
        inFlight_ = false;
    }
    ended_ = true;
}

void PipeCollector::start(std::string& into) {
    // Completed at once or not, a started read's outcome is fetched by the next collect.
    if (ReadFile(pipe_, buffer_, sizeof buffer_, nullptr, &overlapped_)) {
        inFlight_ = true;
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
        inFlight_ = true;
        return;
    }
    take(error, 0, into);
}

void PipeCollector::take(DWORD error, DWORD got, std::string& into) {
    // When zero bytes are not the end: core/stream_read.hpp.
    switch (readOutcome(reads_, StreamKind::Pipe, failureOf(error), got)) {
    case ReadOutcome::Data:
        into.append(buffer_, got);
        return;
    case ReadOutcome::Again:
        return;
    case ReadOutcome::End:
    case ReadOutcome::Error:
        // After a failed read nothing more is read: what came is all there is.
        ended_ = true;
        return;
    }
}

} // namespace kelvora::platform::win32
