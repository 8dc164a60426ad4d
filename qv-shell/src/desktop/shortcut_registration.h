#pragma once
// What the two systems' apply_shortcuts share.

#include "desktop/shortcuts.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::shell {

struct ShortcutRegistration::Shared {
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::vector<std::function<void()>> cleanups;
};

namespace detail {

// A new registration and the app's callback wrapped so that it drops every event once
// the registration is stopped.
std::pair<ShortcutRegistration, ShortcutCallback> begin_registration(ShortcutCallback callback);

// With skip (QV_SKIP_SHORTCUTS) the callback hears at once that every binding is off, and
// the answer is true.
bool skip_requested(bool skip, const std::vector<config::ShortcutBinding>& bindings,
                    const ShortcutCallback& wrapped);

// Every binding "off" with the detail.
std::vector<ShortcutReport> off_reports(const std::vector<config::ShortcutBinding>& bindings,
                                        std::string_view detail);

}  // namespace detail

}  // namespace qv::shell
