#pragma once
// The history window's factory for the window views (its root view made over the app's
// dictation service), and the shell's ways into the open view (a reload of the entries, the
// debug command's scroll).

#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "windows/window_views.h"

#include "vela/app.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qv::dictation {
class DictationService;
}

namespace qv::shell::ui::history_view {

struct HistoryDeps {
    // The app's dictation service, made by the launch step before any window opens.
    std::function<std::shared_ptr<dictation::DictationService>()> service;
    // The wall clock of the time labels, ms since the Unix epoch.
    std::function<std::uint64_t()> now_ms;
};

// Makes the history window's view over the service `deps` gives.
WindowFactory history_window_factory(HistoryDeps deps);

// The open history window's view takes the store's entries as they are now.
base::Status refresh_history_window(vela::AnyWindowHandle window, vela::App& cx);
// The debug command on the open history window's view: with `to`, the card (expanded when
// asked) scrolled to the top; the view's statistics.
base::Result<base::json::Value> scroll_history_window(vela::AnyWindowHandle window,
                                                      std::optional<std::uint64_t> to, bool expand,
                                                      vela::App& cx);

}  // namespace qv::shell::ui::history_view
