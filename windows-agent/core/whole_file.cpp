#include "core/whole_file.hpp"

#include "core/messages.hpp"

namespace kelvora {

namespace {

std::unexpected<Error> tooLarge(std::string_view path) {
    static_assert(maxWholeFile == 256u << 20, "the text names the limit");
    return fail(messages::fill(messages::fileTooLarge, {path}));
}

} // namespace

Result<std::string> readWholeFile(std::uint64_t declaredSize, ByteReader& file,
                                  std::string_view path) {
    if (declaredSize > maxWholeFile) return tooLarge(path);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(declaredSize));
    char chunk[64 * 1024];
    for (;;) {
        const auto got = file.read(chunk, sizeof chunk);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return bytes;
        // The declared size was taken before reading; a file that grows meanwhile is held
        // to the same limit.
        if (*got > maxWholeFile - bytes.size()) return tooLarge(path);
        bytes.append(chunk, *got);
    }
}

} // namespace kelvora
