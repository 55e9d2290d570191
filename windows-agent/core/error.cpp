#include "core/error.hpp"

#include "core/messages.hpp"

namespace kelvora {

std::string commandError::message() const {
    return messages::fill(messages::commandFailed, {Step, Code});
}

namespace {

Error withNotRestored(Error failure, std::string_view pattern, const Error& putBack) {
    failure.text = messages::fill(pattern, {failure.text, putBack.text});
    return failure;
}

} // namespace

Error withPreviousNotRestored(Error failure, const Error& save) {
    return withNotRestored(std::move(failure), messages::previousNotRestored, save);
}

Error withTaskNotRestored(Error failure, const Error& putBack) {
    return withNotRestored(std::move(failure), messages::taskNotRestored, putBack);
}

Error withProgramNotRestored(Error failure, const Error& putBack) {
    return withNotRestored(std::move(failure), messages::programNotRestored, putBack);
}

} // namespace kelvora
