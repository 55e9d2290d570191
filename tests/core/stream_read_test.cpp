#include "core/stream_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kelvora;

TEST(ReadOutcome, EveryKindAndOutcome) {
    using enum StreamKind;
    const struct {
        StreamKind kind;
        ReadFailure failure;
        std::size_t bytes;
        ReadOutcome expected;
    } cases[] = {
        // Bytes are bytes, whatever was read.
        {Pipe, ReadFailure::None, 1, ReadOutcome::Data},
        {File, ReadFailure::None, 65536, ReadOutcome::Data},
        {Other, ReadFailure::None, 3, ReadOutcome::Data},
        // A writer's zero-length write; the writer is still there.
        {Pipe, ReadFailure::None, 0, ReadOutcome::Again},
        // The end of a file, of the null device, and of anything else.
        {File, ReadFailure::None, 0, ReadOutcome::End},
        {Other, ReadFailure::None, 0, ReadOutcome::End},
        // The writer has closed its end.
        {Pipe, ReadFailure::BrokenPipe, 0, ReadOutcome::End},
        {File, ReadFailure::BrokenPipe, 0, ReadOutcome::End},
        {Other, ReadFailure::BrokenPipe, 0, ReadOutcome::End},
        {File, ReadFailure::EndOfFile, 0, ReadOutcome::End},
        {Pipe, ReadFailure::EndOfFile, 0, ReadOutcome::End},
        // Any other failure is an error, never a reason to read again.
        {Pipe, ReadFailure::Other, 0, ReadOutcome::Error},
        {File, ReadFailure::Other, 0, ReadOutcome::Error},
        {Other, ReadFailure::Other, 0, ReadOutcome::Error},
    };
    for (const auto& c : cases) {
        StreamReads fresh;
        EXPECT_EQ(readOutcome(fresh, c.kind, c.failure, c.bytes), c.expected)
            << static_cast<int>(c.kind) << " " << static_cast<int>(c.failure) << " " << c.bytes;
    }
}

// The reads of one pipe in order, each written as the bytes it gave ("0" for a successful
// read of nothing, "B" for a broken pipe), and the outcomes they must give: a run of zero-byte
// reads ends the stream at the limit, and any byte starts the count again.
TEST(ReadOutcome, ZeroByteReadsOfAPipeInARow) {
    static_assert(emptyReadsAtEnd == 5, "the sequences below are written for five");
    const struct {
        const char* name;
        std::vector<std::string> reads;
        std::string outcomes; // D data, A again, E end, per read
    } cases[] = {
        {"Wine at the end of a Unix pipe", {"0", "0", "0", "0", "0"}, "AAAAE"},
        {"four before a byte are read past", {"0", "0", "0", "0", "4"}, "AAAAD"},
        {"the count starts again after data",
         {"0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "0"},
         "AAAADAAAADAAAAE"},
        {"a zero-byte read between bytes", {"4", "0", "9", "0", "0", "0", "0", "0"}, "DADAAAAE"},
        {"a broken pipe ends it whatever the count", {"0", "0", "B"}, "AAE"},
        {"reading on after the end stays at the end",
         {"0", "0", "0", "0", "0", "0", "0"},
         "AAAAEEE"},
    };
    for (const auto& c : cases) {
        StreamReads reads;
        std::string outcomes;
        for (const std::string& read : c.reads) {
            const bool broken = read == "B";
            const ReadOutcome outcome = readOutcome(
                reads, StreamKind::Pipe, broken ? ReadFailure::BrokenPipe : ReadFailure::None,
                broken ? 0 : std::stoul(read));
            outcomes += "DAEX"[static_cast<int>(outcome)];
        }
        EXPECT_EQ(outcomes, c.outcomes) << c.name;
    }
}

// Zero bytes from a file or the null device end it at once, whatever came before.
TEST(ReadOutcome, AFileEndsAtItsFirstZeroByteRead) {
    for (const StreamKind kind : {StreamKind::File, StreamKind::Other}) {
        StreamReads reads;
        EXPECT_EQ(readOutcome(reads, kind, ReadFailure::None, 10), ReadOutcome::Data);
        EXPECT_EQ(readOutcome(reads, kind, ReadFailure::None, 0), ReadOutcome::End);
    }
}

} // namespace
