#pragma once
// What one read of a stream (standard input, a tool's output) means. On a pipe, a
// successful read of zero bytes is not the end: a zero-length write completes the reader's
// read with success and nothing in it, and only a broken pipe says that the writer is
// gone. On a file or the null device, zero bytes is the end. Kept apart from the reading
// itself, so that every case can be checked, the ones Wine never produces included.

#include <cstddef>

namespace kelvora {

// The kind of handle read from: a pipe, a file or character device (the null device), or
// anything else.
enum class StreamKind { Pipe, File, Other };

// How the read call failed, if it did.
enum class ReadFailure { None, BrokenPipe, EndOfFile, Other };

// Bytes arrived; nothing arrived but the stream goes on (read again); the stream has
// ended; the read failed.
enum class ReadStep { Data, Again, End, Error };

// Only a successful read can ask for another, so a loop over it waits in the read each
// time and never spins on a call that keeps failing.
ReadStep readStep(StreamKind kind, ReadFailure failure, std::size_t bytes);

} // namespace kelvora
