#include "core/error.hpp"

#include "core/messages.hpp"

namespace kelvora {

std::string commandError::message() const {
    return messages::fill(messages::commandFailed, {Step, Code});
}

} // namespace kelvora
