#pragma once
// The connectors window ("Connectors and remote access"): one view entity per open window.
// It reads the hub's status at once and then every 4 s, whatever else runs, and lets one
// user operation (power, cut, pairing, revoke, an answer) run at a time; every operation
// goes to the hub control on the background executor and its answer comes back through
// an update of the view, dropped once the view is gone. Everything here runs on the UI
// thread.

#include "connectors/connectors_fields.h"
#include "windows/window_close_notice.h"

#include "vela/app.h"
#include "vela/task.h"
#include "vela/view.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qv::shell::ui::connectors {

// What the view needs of the world: the hub control's operation (blocking, called on a
// background thread), the wall clock in whole Unix seconds, and the refresh period.
struct ConnectorsDeps {
    ConnectorsOperation operation;
    std::function<std::int64_t()> now_seconds;
    std::chrono::nanoseconds refresh_every = std::chrono::seconds(4);
};

struct ConnectorsView : ConnectorsFields {
    using Cx = vela::Context<ConnectorsView>;

    ConnectorsDeps deps;
    WindowCloseNotice close_notice;
    // The status read every refresh_every; ends with the view.
    std::optional<vela::Task<void>> refresh;

    ConnectorsView(ConnectorsDeps deps, WindowCloseNotice close_notice)
        : deps(std::move(deps)), close_notice(std::move(close_notice)) {}
    ConnectorsView(ConnectorsView&&) = default;

    vela::AnyElement render(vela::Window& window, Cx& cx);
};

// The view of a new connectors window: no answers yet, the first status read started and
// the refresh loop running.
vela::Entity<ConnectorsView> new_connectors_view(ConnectorsDeps deps, WindowCloseNotice close_notice,
                                                 vela::App& cx);

// A user operation: dropped while one is in flight, else marks the view busy and starts it.
void request_op(ConnectorsView& view, ConnectorsOp op, ConnectorsView::Cx& cx);
// Starts one operation without looking at busy (the status reads).
void spawn_op(ConnectorsView& view, ConnectorsOp op, ConnectorsView::Cx& cx);
// A finished operation's answer, on the UI thread: changes the fields, starts the status
// read that follows a successful change, and renders again.
void apply_op_result(ConnectorsView& view, const ConnectorsOp& op, ConnectorsOpResult result,
                     ConnectorsView::Cx& cx);

// --- The buttons, with what each captured when the render built it ---

// Off when the hub ran at that render, else On.
void click_power(ConnectorsView& view, bool running, ConnectorsView::Cx& cx);
// Uncut when the hub was cut at that render, else Cut.
void click_cut(ConnectorsView& view, bool cut, ConnectorsView::Cx& cx);
// A pairing of kind "device" (no channel) or "chat" with its channel.
void click_pair(ConnectorsView& view, std::string kind, std::optional<std::string> channel,
                ConnectorsView::Cx& cx);
// Puts the link on the clipboard with its notice; also while busy.
void click_copy_link(ConnectorsView& view, const std::string& link, ConnectorsView::Cx& cx);
// The first press arms the row, a press on the armed row revokes it.
void click_revoke(ConnectorsView& view, const std::string& id, ConnectorsView::Cx& cx);
void click_answer(ConnectorsView& view, const std::string& id, bool allow, ConnectorsView::Cx& cx);

// The window's root element.
vela::AnyElement render_connectors_view(ConnectorsView& view, vela::Window& window, ConnectorsView::Cx& cx);

inline constexpr std::string_view copy_link_notice =
    "The link is on the clipboard: open it in the browser on this machine, or send it to your phone.";

}  // namespace qv::shell::ui::connectors
