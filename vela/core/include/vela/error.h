#pragma once
// Errors are values. A framework error carries one sentence and, optionally, the error
// that caused it; printed, the chain reads from the outermost context to the root
// cause, joined by ": " ("Creating DirectX renderer: device removed").

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vela {

class Error {
  public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }
    Error(std::string message, Error cause) : chain_(std::move(cause.chain_)) {
        chain_.insert(chain_.begin(), std::move(message));
    }

    // This error's own sentence, without its causes.
    const std::string& message() const { return chain_.front(); }
    // The error this one wraps; none at the root of the chain.
    std::optional<Error> cause() const;
    // The innermost sentence of the chain (this one's when it has no cause).
    const std::string& root_cause() const { return chain_.back(); }

    // The whole chain joined by ": ".
    std::string to_string() const;

    // This error as the cause of a new one that says what was being done.
    Error context(std::string what) const& { return Error(std::move(what), *this); }
    Error context(std::string what) && { return Error(std::move(what), std::move(*this)); }

    friend bool operator==(const Error&, const Error&) = default;

  private:
    Error() = default;
    // From the outermost sentence to the root cause; never empty.
    std::vector<std::string> chain_;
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
