#include "core/stream_read.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kelvora;

TEST(ReadStep, EveryKindAndOutcome) {
    using enum StreamKind;
    const struct {
        StreamKind kind;
        ReadFailure failure;
        std::size_t bytes;
        ReadStep expected;
    } cases[] = {
        // Bytes are bytes, whatever was read.
        {Pipe, ReadFailure::None, 1, ReadStep::Data},
        {File, ReadFailure::None, 65536, ReadStep::Data},
        {Other, ReadFailure::None, 3, ReadStep::Data},
        // A writer's zero-length write; the writer is still there.
        {Pipe, ReadFailure::None, 0, ReadStep::Again},
        // The end of a file, of the null device, and of anything else.
        {File, ReadFailure::None, 0, ReadStep::End},
        {Other, ReadFailure::None, 0, ReadStep::End},
        // The writer has closed its end.
        {Pipe, ReadFailure::BrokenPipe, 0, ReadStep::End},
        {File, ReadFailure::BrokenPipe, 0, ReadStep::End},
        {Other, ReadFailure::BrokenPipe, 0, ReadStep::End},
        {File, ReadFailure::EndOfFile, 0, ReadStep::End},
        {Pipe, ReadFailure::EndOfFile, 0, ReadStep::End},
        // Any other failure is an error, never a reason to read again.
        {Pipe, ReadFailure::Other, 0, ReadStep::Error},
        {File, ReadFailure::Other, 0, ReadStep::Error},
        {Other, ReadFailure::Other, 0, ReadStep::Error},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readStep(c.kind, c.failure, c.bytes), c.expected)
            << static_cast<int>(c.kind) << " " << static_cast<int>(c.failure) << " " << c.bytes;
}

} // namespace
