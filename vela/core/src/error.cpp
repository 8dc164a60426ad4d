// Errors: the cause of an error and its printed chain.

#include "vela/error.h"

namespace vela {

std::optional<Error> Error::cause() const {
    if (chain_.size() < 2) return std::nullopt;
    Error cause;
    cause.chain_.assign(chain_.begin() + 1, chain_.end());
    return cause;
}

std::string Error::to_string() const {
    std::string out = chain_.front();
    for (std::size_t i = 1; i < chain_.size(); ++i) {
        out += ": ";
        out += chain_[i];
    }
    return out;
}

}  // namespace vela
