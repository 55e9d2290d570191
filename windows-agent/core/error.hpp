#pragma once
// Errors are values: every operation that can fail returns Status or Result<T>.

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace kelvora {

// A failed run of a Windows tool: which kind of step failed and the most specific
// code the tool gave.
struct commandError {
    std::string Step;
    std::string Code;

    std::string message() const;
};

struct Error {
    std::string text;
    // Set when the failure is, or wraps, a failed tool run.
    std::optional<commandError> command;
};

using Status = std::expected<void, Error>;
template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected(Error{std::move(text), std::nullopt});
}

inline std::unexpected<Error> fail(commandError cause) {
    std::string text = cause.message();
    return std::unexpected(Error{std::move(text), std::move(cause)});
}

// A failure after which what it had changed could not be put back: the failure itself,
// which still names its cause (a failed tool run stays one, with its step and code), and
// then the text of the failed put-back. For the previous configuration, saved back after
// a refused task deletion, for the wake task, put back after a refused save, and for the
// old program, renamed back after a failed placing.
Error withPreviousNotRestored(Error failure, const Error& save);
Error withTaskNotRestored(Error failure, const Error& putBack);
Error withProgramNotRestored(Error failure, const Error& putBack);

} // namespace kelvora
