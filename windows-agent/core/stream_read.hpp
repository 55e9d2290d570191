#pragma once
// What one read of a stream (standard input, a tool's output) means. On a pipe, a
// successful read of zero bytes is not always the end: on Windows a zero-length write
// completes the reader's read with success and nothing in it, and only a broken pipe says
// that the writer is gone. But Wine, reading a Unix pipe at its end, gives the same
// success with zero bytes for ever, and a writer on Windows may keep writing nothing. So
// a few such reads in a row are read past, and a run of them counts as the end. On a file
// or the null device, zero bytes is the end at once. Kept apart from the reading itself,
// so that every case can be checked, the ones Wine never produces included.

#include <cstddef>

namespace kelvora {

// The kind of handle read from: a pipe, a file or character device (the null device), or
// anything else.
enum class StreamKind { Pipe, File, Other };

// How the read call failed, if it did.
enum class ReadFailure { None, BrokenPipe, EndOfFile, Other };

// Bytes arrived; nothing arrived but the stream goes on (read again); the stream has
// ended; the read failed.
enum class ReadOutcome { Data, Again, End, Error };

// Zero-byte reads of a pipe in a row, with no byte between them, that end the stream.
// Chrome never writes zero bytes, and a writer that flushes an empty buffer does so once
// between two writes; five in a row is more than any writer that means to go on sends,
// and costs a reader at the end of a Unix pipe under Wine five calls of under a
// microsecond each.
inline constexpr unsigned emptyReadsAtEnd = 5;

// What the reads of one stream have shown so far: the zero-byte reads since the last
// byte. One for each stream, kept for all of its reads.
struct StreamReads {
    unsigned emptyInARow = 0;
};

// Only a successful read can ask for another, and only a bounded number of times in a
// row, so a loop over it waits in the read each time and never spins for ever, whether
// the call keeps failing or keeps giving nothing.
ReadOutcome readOutcome(StreamReads& reads, StreamKind kind, ReadFailure failure,
                        std::size_t bytes);

} // namespace kelvora
