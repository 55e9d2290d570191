#include "core/stream_read.hpp"

namespace kelvora {

ReadStep readStep(StreamReads& reads, StreamKind kind, ReadFailure failure, std::size_t bytes) {
    switch (failure) {
    case ReadFailure::None:
        if (bytes > 0) {
            reads.emptyInARow = 0;
            return ReadStep::Data;
        }
        if (kind != StreamKind::Pipe) return ReadStep::End;
        // Held at the limit, so that a caller that reads on after the end still sees it.
        if (reads.emptyInARow < emptyReadsAtEnd) ++reads.emptyInARow;
        return reads.emptyInARow < emptyReadsAtEnd ? ReadStep::Again : ReadStep::End;
    case ReadFailure::BrokenPipe:
    case ReadFailure::EndOfFile:
        return ReadStep::End;
    case ReadFailure::Other:
        break;
    }
    return ReadStep::Error;
}

} // namespace kelvora
