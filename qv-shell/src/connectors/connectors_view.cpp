// The connectors view's operations: each runs on the background executor and its answer
// comes back through an update of the view, dropped if the view is gone, while a refresh
// loop reads the status on its period. A user operation is refused while one is busy,
// and Revoke takes a second press on the same row.

#include "connectors/connectors_view.h"

#include "vela/async.h"
#include "vela/clipboard.h"

namespace qv::shell::ui::connectors {

namespace {

// Waits on the UI thread for the operation started on the background executor and hands
// its answer to the view, unless the view is gone. The operation itself runs to its end
// either way, so the hub still gets what was asked.
vela::Async<void> finish_op(vela::WeakEntity<ConnectorsView> self, vela::App& app, ConnectorsOp op,
                            vela::Task<ConnectorsOpResult> job) {
    ConnectorsOpResult result = co_await std::move(job);
    (void)self.update(app, [&op, &result](ConnectorsView& view, ConnectorsView::Cx& c) {
        apply_op_result(view, op, std::move(result), c);
    });
}

vela::Async<void> refresh_loop(vela::WeakEntity<ConnectorsView> self, vela::App& app,
                               std::chrono::nanoseconds every) {
    for (;;) {
        co_await app.timer(every);
        auto alive = self.update(
            app, [](ConnectorsView& view, ConnectorsView::Cx& c) { spawn_op(view, hub_op::Status{}, c); });
        if (!alive) co_return;
    }
}

}  // namespace

vela::Entity<ConnectorsView> new_connectors_view(ConnectorsDeps deps, WindowCloseNotice close_notice,
                                                 vela::App& cx) {
    return cx.new_entity<ConnectorsView>([&](ConnectorsView::Cx& c) {
        ConnectorsView view(std::move(deps), std::move(close_notice));
        spawn_op(view, hub_op::Status{}, c);
        view.refresh =
            c.spawn([every = view.deps.refresh_every](vela::WeakEntity<ConnectorsView> self, vela::App& app) {
                return refresh_loop(std::move(self), app, every);
            });
        return view;
    });
}

void request_op(ConnectorsView& view, ConnectorsOp op, ConnectorsView::Cx& cx) {
    if (view.busy) return;
    view.busy = true;
    spawn_op(view, std::move(op), cx);
    cx.notify();
}

void spawn_op(ConnectorsView& view, ConnectorsOp op, ConnectorsView::Cx& cx) {
    auto job = cx.app().background_executor().spawn(
        [operation = view.deps.operation, op]() -> ConnectorsOpResult { return operation(op); });
    cx.spawn([job = std::move(job), op = std::move(op)](vela::WeakEntity<ConnectorsView> self,
                                                        vela::App& app) mutable {
          return finish_op(std::move(self), app, std::move(op), std::move(job));
      }).detach();
}

void apply_op_result(ConnectorsView& view, const ConnectorsOp& op, ConnectorsOpResult result,
                     ConnectorsView::Cx& cx) {
    if (apply_result_to_fields(view, op, std::move(result))) spawn_op(view, hub_op::Status{}, cx);
    cx.notify();
}

void click_power(ConnectorsView& view, bool running, ConnectorsView::Cx& cx) {
    if (running)
        request_op(view, hub_op::Off{}, cx);
    else
        request_op(view, hub_op::On{}, cx);
}

void click_cut(ConnectorsView& view, bool cut, ConnectorsView::Cx& cx) {
    if (cut)
        request_op(view, hub_op::Uncut{}, cx);
    else
        request_op(view, hub_op::Cut{}, cx);
}

void click_pair(ConnectorsView& view, std::string kind, std::optional<std::string> channel,
                ConnectorsView::Cx& cx) {
    request_op(view, hub_op::Pair{std::move(kind), std::move(channel)}, cx);
}

void click_copy_link(ConnectorsView& view, const std::string& link, ConnectorsView::Cx& cx) {
    cx.app().write_to_clipboard(vela::ClipboardItem{{vela::ClipboardString{link, std::nullopt}}});
    view.notice = std::string(copy_link_notice);
    cx.notify();
}

void click_revoke(ConnectorsView& view, const std::string& id, ConnectorsView::Cx& cx) {
    if (view.confirm_revoke == id) {
        // Stays armed: a success clears it, a failure or a refused press leaves it.
        request_op(view, hub_op::Revoke{id}, cx);
        return;
    }
    view.confirm_revoke = id;
    cx.notify();
}

void click_answer(ConnectorsView& view, const std::string& id, bool allow, ConnectorsView::Cx& cx) {
    request_op(view, hub_op::Answer{id, allow}, cx);
}

vela::AnyElement ConnectorsView::render(vela::Window& window, Cx& cx) {
    return render_connectors_view(*this, window, cx);
}

}  // namespace qv::shell::ui::connectors
