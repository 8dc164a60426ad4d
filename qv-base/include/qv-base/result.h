#pragma once
// Errors are values: a Result carries either the value or an Error whose message is
// one lower-case sentence with the cause after a colon ("cannot read x: not found").

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace qv::base {

struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}

    // "context: message", the usual way of saying what was being done when the cause
    // happened.
    Error context(std::string_view what) const& {
        return Error(std::string(what) + ": " + message);
    }
    Error context(std::string_view what) && {
        message.insert(0, std::string(what) + ": ");
        return std::move(*this);
    }

    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}

// Adds context to the error of a result and passes a value through unchanged.
template <class T>
Result<T> with_context(Result<T> result, std::string_view what) {
    if (!result) return std::unexpected<Error>(std::move(result.error()).context(what));
    return result;
}

}  // namespace qv::base
