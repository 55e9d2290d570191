#include "core/origin.hpp"

namespace kelvora {

std::string expectedOrigin(std::string_view extensionId) {
    std::string origin(extensionScheme);
    origin += extensionId;
    origin += '/';
    return origin;
}

} // namespace kelvora
