#include "core/file_identity.hpp"

#include <algorithm>

namespace kelvora {

FileIdentity identityFrom(const std::optional<FileId>& id, const std::optional<FileIndex>& index) {
    const auto nonZero = [](std::uint8_t b) { return b != 0; };
    if (id && std::ranges::any_of(id->id, nonZero)) return {id, std::nullopt};
    if (index && index->index != 0) return {std::nullopt, index};
    return {};
}

bool isSameFile(const FileIdentity& a, const FileIdentity& b) {
    if (a.id || b.id) return a.id && b.id && *a.id == *b.id;
    return a.index && b.index && *a.index == *b.index;
}

} // namespace kelvora
