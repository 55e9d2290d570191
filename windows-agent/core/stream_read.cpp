#include "core/stream_read.hpp"

namespace kelvora {

ReadStep readStep(StreamKind kind, ReadFailure failure, std::size_t bytes) {
    switch (failure) {
    case ReadFailure::None:
        if (bytes > 0) return ReadStep::Data;
        return kind == StreamKind::Pipe ? ReadStep::Again : ReadStep::End;
    case ReadFailure::BrokenPipe:
    case ReadFailure::EndOfFile:
        return ReadStep::End;
    case ReadFailure::Other:
        break;
    }
    return ReadStep::Error;
}

} // namespace kelvora
