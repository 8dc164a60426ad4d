// The history window's factory, and the shell's ways into its open view.

#include "history/history_window.h"

#include "history/history_view.h"
#include "qv-base/log.h"
#include "qv-dictation/pipeline.h"

#include <cstdlib>

namespace qv::shell::ui::history_view {

namespace {
// Makes the history window's root view over the dictation service, and later reaches that view
// again through its window handle. The refresh and the debug scroll share one helper, which
// updates the window, checks that its root view is a HistoryView and runs the given function
// inside an update of it. A failed window update or a different root view comes back as an error,
// and the function is not run.
constexpr std::string_view history_window_log_target = "qv_shell::ui::history";

// Runs f(view, context) on the window's history view.
template <class F>
auto on_history_view(vela::AnyWindowHandle window, vela::App& cx, F&& f)
    -> base::Result<std::invoke_result_t<F&, HistoryView&, HistoryView::Cx&>> {
    using R = std::invoke_result_t<F&, HistoryView&, HistoryView::Cx&>;
    auto done = window.update(cx, [&](vela::Window& w, vela::App& app) -> base::Result<R> {
        auto view = w.root_view().downcast<HistoryView>();
        if (!view) return base::fail("the window is not the history window");
        // A void function yields no value to wrap in the result, so success is returned
        // separately.
        if constexpr (std::is_void_v<R>) {
            view->update(app, f);
            return {};
        } else {
            return view->update(app, f);
        }
    });
    // Two results are nested here: the outer one tells whether the window could be updated, the
    // inner one whether it held a history view.
    if (!done) return base::fail(done.error().to_string());
    return std::move(*done);
}

}  // namespace

WindowFactory history_window_factory(HistoryDeps deps) {
    return [deps = std::move(deps)](const WindowRequest&, WindowCloseNotice notice, vela::Window&,
                                    vela::App& cx) -> vela::AnyView {
        // Asked for when a window is made, not when the factory is, so the factory may exist
        // before the service does.
        std::shared_ptr<dictation::DictationService> dictation = deps.service ? deps.service() : nullptr;
        if (!dictation) {
            // The launch step makes the service before the first window: a fault of assembly.
            QV_LOG_ERROR(history_window_log_target,
                         "the history window was opened before the dictation service");
            base::log_flush();
            std::abort();
        }
        return cx.new_entity<HistoryView>([&](HistoryView::Cx&) {
            return new_history_view(std::move(dictation), std::move(notice), deps.now_ms);
        });
    };
}

base::Status refresh_history_window(vela::AnyWindowHandle window, vela::App& cx) {
    return on_history_view(window, cx, [](HistoryView& view, HistoryView::Cx& c) {
        set_history_entries(view, dictation::list_entries(view.dictation_service->history()), c);
    });
}

base::Result<base::json::Value> scroll_history_window(vela::AnyWindowHandle window,
                                                      std::optional<std::uint64_t> to, bool expand,
                                                      vela::App& cx) {
    return on_history_view(window, cx, [&](HistoryView& view, HistoryView::Cx& c) {
        HistoryDebug debug(view, c);
        return debug_scroll_history(debug, to, expand);
    });
}

}  // namespace qv::shell::ui::history_view
