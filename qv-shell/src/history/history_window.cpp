// The history window among the window views, and the shell's ways into its open view.

#include "history/history_window.h"

#include "history/history_view.h"
#include "qv-dictation/pipeline.h"
#include "windows/chained_window_views.h"

namespace qv::shell::ui::history_view {

namespace {

class HistoryViews final : public ChainedWindowViews {
  public:
    HistoryViews(std::shared_ptr<WindowViews> rest, HistoryDeps deps)
        : ChainedWindowViews(std::move(rest)), deps_(std::move(deps)) {}

    base::Status available(WindowKind kind) override {
        if (kind == WindowKind::history && service()) return {};
        return rest().available(kind);
    }

    vela::AnyView make_view(const WindowRequest& request, WindowCloseNotice notice, vela::Window& window,
                            vela::App& cx) override {
        std::shared_ptr<dictation::DictationService> dictation = service();
        if (request.kind != WindowKind::history || !dictation)
            return rest().make_view(request, std::move(notice), window, cx);
        return cx.new_entity<HistoryView>([&](HistoryView::Cx&) {
            return new_history_view(std::move(dictation), std::move(notice), deps_.now_ms);
        });
    }

  private:
    std::shared_ptr<dictation::DictationService> service() {
        return deps_.service ? deps_.service() : nullptr;
    }

    HistoryDeps deps_;
};

// Runs f(view, context) on the window's history view.
template <class F>
auto on_history_view(vela::AnyWindowHandle window, vela::App& cx, F&& f)
    -> base::Result<std::invoke_result_t<F&, HistoryView&, HistoryView::Cx&>> {
    using R = std::invoke_result_t<F&, HistoryView&, HistoryView::Cx&>;
    auto done = window.update(cx, [&](vela::Window& w, vela::App& app) -> base::Result<R> {
        auto view = w.root_view().downcast<HistoryView>();
        if (!view) return base::fail("the window is not the history window");
        if constexpr (std::is_void_v<R>) {
            view->update(app, f);
            return {};
        } else {
            return view->update(app, f);
        }
    });
    if (!done) return base::fail(done.error().to_string());
    return std::move(*done);
}

}  // namespace

std::shared_ptr<WindowViews> history_window_views(std::shared_ptr<WindowViews> rest, HistoryDeps deps) {
    return std::make_shared<HistoryViews>(std::move(rest), std::move(deps));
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
