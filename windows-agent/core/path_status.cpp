#include "core/path_status.hpp"

namespace kelvora {

Status pathStatus(PathReport& path) {
    const auto attributes = path.attributes();
    if (!attributes) return std::unexpected(attributes.error());
    if ((*attributes & attributeReparsePoint) == 0) return {};
    // A link: what counts is whether its target is there.
    return path.openTarget();
}

} // namespace kelvora
