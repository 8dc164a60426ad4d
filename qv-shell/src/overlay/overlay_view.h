#pragma once
// The overlay window's root view: the toolbar with the tab strip and the agent controls,
// the approval bar while an agent waits for an answer, and the panes of the active tab.
// It keeps no model of its own: it reads the Hub and the agent gate afresh at every
// render. It never opens or closes its window; it posts HideOverlay to hide it.

#include "common/app_command.h"
#include "qv-config/enums.h"
#include "shell/shell_neighbours.h"
#include "tabs/hub.h"
#include "vela/app.h"
#include "vela/div.h"
#include "vela/kit/resizable.h"
#include "windows/window_close_notice.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qv::agents {
class Broker;
}

namespace qv::shell::ui::overlay {

// What a drag of a tab carries: its index when the drag began and its displayed title.
struct DraggedTab {
    std::size_t index = 0;
    std::string title;
};

// The preview that follows the pointer while a tab is dragged.
struct TabGhost {
    std::string title;
    vela::AnyElement render(vela::Window& window, vela::Context<TabGhost>& cx);
};
vela::AnyElement render_tab_ghost(const TabGhost& ghost, vela::Window& window, vela::App& cx);

// The per-render copy of the active tab's pane tree.
struct PaneSnapshot;
struct PaneEntry {
    vela::Entity<term::TerminalView> view;
    std::uint64_t id = 0;
};
struct SplitEntry {
    std::vector<PaneSnapshot> children;
    vela::kit::ResizeStateHandle state;
    std::uint64_t id = 0;
    proto::Axis axis = proto::Axis::horizontal;
};
struct PaneSnapshot {
    std::variant<PaneEntry, SplitEntry> node;
};

struct PreparedPanes {
    PaneSnapshot root;
    std::uint64_t focused = 0;
    bool several = false;
};

// What the view needs beside the Hub.
struct OverlayInputs {
    std::shared_ptr<AgentDesk> desk;
    // The agent gate, reached through the desk; none in a build without one.
    std::shared_ptr<agents::Broker> broker;
    config::EscHides esc_hides = config::EscHides::idle_shell;
    // The text the pane area shows when no terminal could be started.
    std::string no_tab_text;
};

class OverlayView {
  public:
    vela::Instant last_key_down{};
    WindowCloseNotice close_notice;
    vela::Entity<Hub> hub;
    std::shared_ptr<AgentDesk> desk;
    std::shared_ptr<agents::Broker> broker;
    AppSender commands;
    vela::Subscription hub_observation;
    // The shell's: the keyboard focus follows the Hub's focused pane in this window.
    vela::Subscription focus_observation;
    bool first_render_done = false;
    bool focus_pending = true;
    config::EscHides esc_hides = config::EscHides::idle_shell;
    std::string no_tab_text;
    // The question the last render's approval bar showed: y, n and Escape answer only it.
    std::optional<std::uint64_t> shown_question;
    // Where the new-tab entries (profile id, label) come from; unset: the Hub's kept
    // entries, built off the UI thread when the settings change and, once they are a
    // second old, again at the next render's asking (a program put on PATH shows then).
    std::function<std::vector<std::pair<std::string, std::string>>(const Hub&)> profile_entries;

    vela::AnyElement render(vela::Window& window, vela::Context<OverlayView>& cx);
};

// Made by the shell inside the overlay window: subscribes to the Hub and starts the
// refresh task (once a second, a new render while a trusted window runs or a question
// waits).
OverlayView new_overlay_view(vela::Entity<Hub> hub, OverlayInputs inputs, WindowCloseNotice close_notice,
                             vela::Context<OverlayView>& cx);
vela::AnyElement render_overlay(OverlayView& view, vela::Window& window, vela::Context<OverlayView>& cx);
// Posts HideOverlay; a closed channel drops it.
void request_hide_overlay(const OverlayView& view);

// --- panes ---
PaneSnapshot build_pane_snapshot(const HubNode& node,
                                 const std::map<std::uint64_t, vela::kit::ResizeStateHandle>& states);
PreparedPanes prepare_pane_snapshot(Hub& hub, std::size_t tab, vela::Context<Hub>& cx);
vela::AnyElement render_pane_node(const PaneSnapshot& node, vela::Window& window, std::uint64_t focused,
                                  bool several, vela::App& cx);
std::vector<vela::kit::ResizablePanel> render_split_children(const std::vector<PaneSnapshot>& children,
                                                             vela::Window& window, std::uint64_t focused,
                                                             bool several, vela::App& cx);

// --- actions and keys ---
// The twenty key bindings, in table order, in the context "QvOverlay"; registers the
// actions first.
void bind_overlay_keys(vela::App& cx);
// Puts the key context, the key listener and the action handlers on the root element.
vela::Div with_overlay_keys(vela::Div root, vela::Context<OverlayView>& cx);
// The capture-phase key listener: y, n and Escape for the question on screen, Escape to
// hide by the Escape behaviour.
void on_overlay_key_down(OverlayView& view, const vela::KeyDownEvent& event, vela::Window& window,
                         vela::Context<OverlayView>& cx);

}  // namespace qv::shell::ui::overlay
