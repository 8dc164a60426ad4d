// The default records, whose values live in the member initialisers, and the clamps of the
// initial input's quiet time and time-out.

#include "qv-config/settings.h"

#include <algorithm>

namespace qv::config {

// The defaults live in the member initialisers of the records, so that a record built
// anywhere, a missing section and a missing key all agree.
Settings default_settings() {
    return Settings{};
}

Shortcuts default_shortcuts() {
    return Shortcuts{};
}

KeldaSettings default_kelda_settings() {
    return KeldaSettings{};
}

HubSettings default_hub_settings() {
    return HubSettings{};
}

std::uint64_t InitialInput::clamp_quiet_ms() const {
    return std::clamp<std::uint64_t>(quiet_ms, 50, 10000);
}

std::uint64_t InitialInput::clamp_timeout_secs() const {
    return std::clamp<std::uint64_t>(timeout_secs, 1, 600);
}

}  // namespace qv::config
