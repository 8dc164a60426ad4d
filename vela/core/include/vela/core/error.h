#pragma once
// Errors are values. A framework error carries one sentence and, optionally, the error
// that caused it; printed, the chain reads from the outermost context to the root
// cause, joined by ": " ("Creating DirectX renderer: device removed").

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vela {

class Error {
  public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, Error cause)
        : message_(std::move(message)), cause_(std::make_shared<const Error>(std::move(cause))) {}

    // This error's own sentence, without its causes.
    const std::string& message() const { return message_; }
    // The error this one wraps; null at the root of the chain.
    const Error* cause() const { return cause_.get(); }
    // The innermost error of the chain (this one when it has no cause).
    const Error& root_cause() const;

    // The whole chain joined by ": ".
    std::string to_string() const;

    // This error as the cause of a new one that says what was being done.
    Error context(std::string what) const& { return Error(std::move(what), *this); }
    Error context(std::string what) && { return Error(std::move(what), std::move(*this)); }

    friend bool operator==(const Error& a, const Error& b);

  private:
    std::string message_;
    std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}

// Wraps the error of a result in a context; a value passes through unchanged.
template <class T>
Result<T> with_context(Result<T> result, std::string what) {
    if (!result) return std::unexpected<Error>(std::move(result.error()).context(std::move(what)));
    return result;
}

// The error a platform answers when asked for a kind of window it cannot make.
inline constexpr std::string_view popups_not_supported_text = "popups are not supported on this platform";
inline Error popups_not_supported() {
    return Error(std::string(popups_not_supported_text));
}

}  // namespace vela
