#include "core/error.hpp"

#include "core/messages.hpp"

namespace kelvora {

std::string commandError::message() const {
    return messages::fill(messages::commandFailed, {Step, Code});
}

Error withPreviousNotRestored(Error failure, const Error& save) {
    failure.text = messages::fill(messages::previousNotRestored, {failure.text, save.text});
    return failure;
}

} // namespace kelvora
