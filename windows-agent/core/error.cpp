#include "core/error.hpp"

namespace kelvora {

std::string commandError::message() const {
    return "Windows chưa thực hiện được thao tác " + Step + " (mã " + Code + ").";
}

} // namespace kelvora
