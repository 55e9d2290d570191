#include "core/stream_read.hpp"

namespace kelvora {

ReadOutcome readOutcome(StreamReads& reads, StreamKind kind, ReadFailure failure,
                        std::size_t bytes) {
    switch (failure) {
    case ReadFailure::None:
        if (bytes > 0) {
            reads.emptyInARow = 0;
            return ReadOutcome::Data;
        }
        if (kind != StreamKind::Pipe) return ReadOutcome::End;
        // Held at the limit, so that a caller that reads on after the end still sees it.
        if (reads.emptyInARow < emptyReadsAtEnd) ++reads.emptyInARow;
        return reads.emptyInARow < emptyReadsAtEnd ? ReadOutcome::Again : ReadOutcome::End;
    case ReadFailure::BrokenPipe:
    case ReadFailure::EndOfFile:
        return ReadOutcome::End;
    case ReadFailure::Other:
        break;
    }
    return ReadOutcome::Error;
}

} // namespace kelvora
