#pragma once
// Reading a stream handle (standard input, a tool's output pipe) to its real end. Shared by
// the platform's own .cpp files only.

#include "core/stream_read.hpp"
#include "platform/win32.hpp"

#include <chrono>
#include <expected>
#include <string>

namespace kelvora::platform::win32 {

// One read into buffer: the count of bytes read (at least 1), 0 at the end of the stream,
// or the system's error code. A few zero-byte reads of a pipe are read past; a run of
// them is the end (core/stream_read.hpp).
std::expected<DWORD, DWORD> readStream(HANDLE stream, char* buffer, DWORD size);

// The end of a span of time, on the clock of GetTickCount64 (which does not wrap).
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds span);
    // The milliseconds left, 0 once it has passed: a timeout for the wait functions.
    DWORD remaining() const;

private:
    ULONGLONG end_;
};

// Reads a pipe opened for overlapped I/O, one read at a time, and never waits itself: the
// caller waits for event() together with whatever else it waits for (a process's end, a
// time limit) and then collects again. Its buffer is the target of the read in flight, so
// it stays where it is made.
class PipeCollector {
public:
    explicit PipeCollector(HANDLE pipe);
    PipeCollector(const PipeCollector&) = delete;
    PipeCollector& operator=(const PipeCollector&) = delete;
    ~PipeCollector();

    // False when no event could be made for the reads.
    bool ready() const { return static_cast<bool>(event_); }
    // Signalled when the read in flight has completed.
    HANDLE event() const { return event_.get(); }

    // Appends what the read in flight gave, if it has completed, and starts the next one.
    // True once the stream has ended or failed: then into holds all there will be. One
    // read a call, so that a writer who never stops cannot keep the caller from its clock.
    bool collect(std::string& into);
    // For a writer that has ended, so that all it wrote is in the pipe: collects what is
    // there, within the deadline, and stops without waiting for more, which a program that
    // holds the other end as well might never write.
    void drain(std::string& into, const Deadline& deadline);
    // Stops reading: the read in flight is cancelled, what it had got kept.
    void stop(std::string& into);

private:
    void start(std::string& into);
    void take(DWORD error, DWORD got, std::string& into);

    HANDLE pipe_;
    Handle event_;
    OVERLAPPED overlapped_{};
    bool inFlight_ = false;
    bool ended_ = false;
    StreamReads reads_;
    char buffer_[16 * 1024];
};

} // namespace kelvora::platform::win32
