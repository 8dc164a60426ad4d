#pragma once
// The Hub: the overlay's terminals as the program models them. An ordered list of tabs,
// each a tree of panes, each pane one terminal view with its program. It is an entity of
// the UI framework and changes only on the UI thread; the overlay renders it, the shell
// forwards the tab requests of the control socket to it, and it tells the agent services
// which tabs run an agent.
//
// Ids: one counter per Hub hands out tab, pane and split ids (the first of a run is 2);
// none is reused within a run and none is saved.

#include "common/agent_tabs.h"
#include "qv-agents/kit.h"
#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "qv-config/settings.h"
#include "qv-os/process.h"
#include "qv-term/initial_input.h"
#include "qv-term/terminal_view.h"
#include "tabs/pane_tree.h"
#include "vela/app.h"
#include "vela/kit/resizable.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace qv::proto {
struct SavedNode;
struct Request;
struct Response;
}  // namespace qv::proto

namespace qv::shell {

// One pane: a terminal view with its program. Discarding it removes its session folder,
// releases the view, cancels its first input and ends the Hub's subscription; it does not
// end the program. A moved-from pane holds nothing.
struct Pane {
    std::string profile;
    std::string session;
    std::string title;
    std::optional<std::filesystem::path> session_dir;
    std::optional<vela::Entity<term::TerminalView>> view;
    std::uint64_t id = 0;
    std::optional<term::InitialInputWatch> first_input;
    vela::Subscription subscription;
    bool is_shell = false;
    bool is_agent = false;

    Pane() = default;
    Pane(Pane&& other) noexcept;
    Pane& operator=(Pane&& other) noexcept;
    Pane(const Pane&) = delete;
    Pane& operator=(const Pane&) = delete;
    ~Pane();

  private:
    void discard();
};

using HubNode = PaneNode<Pane>;

struct Tab {
    HubNode root;
    // Per split id, the sizes the user gave its children; kept as long as the tab.
    std::map<std::uint64_t, vela::kit::ResizeStateHandle> split_states;
    std::uint64_t id = 0;
    std::uint64_t focus = 0;  // the focused pane's id; 0 when none
    // Opened by the Hub itself in place of the last tab, and not yet asked for by the user
    // (a summon of the overlay or a click in the pane asks for it).
    bool opened_in_place = false;
};

enum class HubEvent : std::uint8_t { Changed, LastTabClosed };

// What the shell gives the Hub when it makes it.
struct HubSetup {
    config::Settings settings;
    os::ChildEnv child_env;
    std::filesystem::path layout_path;
    std::string font_family;
    std::shared_ptr<agents::AgentKit> kit;
    std::shared_ptr<AgentTabSet> agent_tabs = std::make_shared<AgentTabSet>();
    bool dark = true;
    // Tells the user when a profile's first input could not be typed.
    term::Notifier notify = [](const std::string&, const std::string&, int) {};
    // The pseudo-consoles and reaper grace of the sessions (the system's by default).
    term::SessionSetup session_setup{};
    // How long close_all_terminals waits, in all, for the programs to end: the reaper's
    // grace and a little more.
    std::chrono::milliseconds close_wait{1700};
    // How old the kept new-tab entries may be before a render asks for a new look at the
    // machine (a program put on PATH, KELDA's profiles file).
    std::chrono::milliseconds profile_recheck{1000};
};

// The two built-in palettes.
term::Palette dark_terminal_palette();
term::Palette light_terminal_palette();
// The palette that terminal.palette and the appearance choose.
term::Palette choose_terminal_palette(config::TerminalPalette setting, bool dark);
term::TerminalOptions hub_terminal_options(const config::TerminalSettings& terminal, bool dark);
term::TerminalViewOptions hub_view_options(const config::TerminalSettings& terminal,
                                           const std::shared_ptr<const std::string>& font_family, bool dark);

class Hub {
  public:
    explicit Hub(HubSetup setup);

    static constexpr std::size_t max_tabs = 12;
    // A tab is split only while it holds at most this many panes.
    static constexpr std::size_t max_panes_to_split = 7;

    // --- tabs, panes and focus ---
    base::Result<std::uint64_t> open_tab(const std::optional<std::string>& profile, vela::Context<Hub>& cx);
    bool open_tab_logged(const std::optional<std::string>& profile, vela::Context<Hub>& cx);
    void split_pane_with_profile(proto::Axis axis, vela::Context<Hub>& cx);
    void close_pane(std::uint64_t pane, vela::Context<Hub>& cx);
    void close_tab(std::size_t index, vela::Context<Hub>& cx);
    // A pane whose program ended by itself with code 0 closes, as close_pane. But a tab the
    // Hub opened in place of the last one is not replaced again when its program ends
    // before the user asked for it: a program that ends at once is not started in a loop.
    void close_exited_pane(std::uint64_t pane, vela::Context<Hub>& cx);
    // The user summoned the overlay: its tabs are asked for, and with none left (the last
    // ended by itself) one with the default profile is started.
    void overlay_summoned(vela::Context<Hub>& cx);
    void move_tab(std::size_t from, std::size_t to, vela::Context<Hub>& cx);
    void select_tab(std::size_t index, vela::Context<Hub>& cx);
    // NextTab (+1) and PrevTab (-1), wrapping; nothing with fewer than two tabs.
    void select_tab_by_step(int step, vela::Context<Hub>& cx);
    void cycle_pane_focus(int step, vela::Context<Hub>& cx);
    void on_terminal_event(std::uint64_t pane, const term::TerminalViewEvent& event, vela::Context<Hub>& cx);

    std::optional<vela::Entity<term::TerminalView>> focused_terminal() const;
    // The focused pane's session name.
    std::optional<std::string> focused_pane_title() const;
    bool focused_pane_is_shell() const;
    std::vector<std::pair<std::string, std::string>> profile_menu_items() const;
    // The entries of profile_menu_items as last built off the UI thread: what the overlay's
    // render reads, so that a render probes nothing on the machine. Empty before the first
    // build has ended.
    const std::vector<std::pair<std::string, std::string>>& kept_profile_menu_items() const {
        return profile_menu_.items;
    }
    // Builds the entries again on a background thread: at once when `settings_changed`,
    // else when the kept ones are older than the recheck time. Entries that differ from the
    // kept ones replace them and notify the Hub's observers.
    void refresh_profile_menu(bool settings_changed, vela::Context<Hub>& cx);
    // Where a build's entries arrive, on the UI thread.
    void keep_profile_menu(std::vector<std::pair<std::string, std::string>> items, vela::Context<Hub>& cx);
    std::size_t count_all_panes() const;
    std::string tab_title(std::size_t index, const vela::App& cx) const;
    vela::kit::ResizeStateHandle split_state(std::size_t index, std::uint64_t split);

    void sync_agent_desk(const vela::App& cx);
    void apply_terminal_settings(config::Settings settings, vela::Context<Hub>& cx);
    void apply_palette(bool dark, vela::Context<Hub>& cx);
    void close_all_terminals(const vela::App& cx) const;
    void save_hub_layout() const;

    // --- pane start ---
    base::Result<Pane> start_pane(const std::string& profile, std::uint64_t tab, vela::Context<Hub>& cx);
    std::optional<Pane> start_pane_or_shell(const std::string& profile, std::uint64_t tab,
                                            vela::Context<Hub>& cx);

    // --- layout restore (once per Hub) ---
    void restore_layout(vela::Context<Hub>& cx);
    std::optional<HubNode> build_tab_from_saved(const proto::SavedNode& node, std::uint64_t tab,
                                                std::optional<std::uint64_t>& first_pane,
                                                vela::Context<Hub>& cx);

    // --- tab requests and snapshots ---
    base::json::Value list_tabs(const vela::App& cx) const;
    base::Result<std::string> read_tab(std::uint64_t tab, std::optional<std::uint32_t> lines,
                                       const vela::App& cx) const;
    base::Status send_to_tab(std::uint64_t tab, const std::string& text, bool enter, vela::App& cx);
    bool paste_into_focused(const std::string& text, bool enter, vela::App& cx);
    std::optional<std::string> terminal_paste(const std::string& text, bool enter, vela::App& cx);
    base::json::Value dump_hub_state(const vela::App& cx) const;
    // The answer to tab-list, tab-open, tab-read, tab-send (once the gate allowed it) and
    // terminal-paste; tab-list, tab-open and terminal-paste restore the layout first.
    proto::Response answer_tab_request(const proto::Request& request, vela::Context<Hub>& cx);

    // --- what the overlay and the tests read ---
    const std::vector<Tab>& tabs() const { return tabs_; }
    std::size_t active() const { return active_; }
    std::uint64_t last_id() const { return last_id_; }
    bool dark() const { return dark_; }
    const std::string& font_family() const { return *font_family_; }
    bool restored() const { return restored_; }
    const config::Settings& settings() const { return settings_; }
    const std::shared_ptr<AgentTabSet>& agent_tabs() const { return agent_tabs_; }

    // The restart that r after the program's end asks for: the same profile in the same
    // place, with a new pane id.
    void restart_pane(std::uint64_t pane, vela::Context<Hub>& cx);

  private:
    // close_tab; the last tab is replaced by a default one only when `replace`.
    void close_tab_and_replace(std::size_t index, bool replace, vela::Context<Hub>& cx);
    // Runs step on a later turn of the UI thread: a pane's view is never released from
    // inside its own event.
    void later(std::uint64_t pane, vela::Context<Hub>& cx,
               void (*step)(Hub&, std::uint64_t, vela::Context<Hub>&));
    std::uint64_t next_id() { return ++last_id_; }
    void commit(vela::Context<Hub>& cx);
    const Pane* focused_pane() const;
    void hand_out_view_options(vela::Context<Hub>& cx);

    std::vector<Tab> tabs_;
    config::Settings settings_;
    os::ChildEnv child_env_;
    std::filesystem::path layout_path_;
    std::shared_ptr<const std::string> font_family_;
    std::shared_ptr<agents::AgentKit> kit_;
    std::shared_ptr<AgentTabSet> agent_tabs_;
    std::size_t active_ = 0;
    std::uint64_t last_id_ = 1;
    bool dark_ = true;
    bool restored_ = false;
    term::Notifier notify_;
    term::SessionSetup session_setup_;
    std::chrono::milliseconds close_wait_;
    struct ProfileMenu {
        std::vector<std::pair<std::string, std::string>> items;
        bool building = false;
        // The settings changed while a build ran: build once more after it.
        bool again = false;
        std::optional<vela::Instant> built_at;
        std::chrono::milliseconds recheck{1000};
    };
    ProfileMenu profile_menu_;
};

// Leaves of a tab in tree order, and its main pane: the focused one, else the first leaf.
std::vector<const Pane*> tab_leaves(const Tab& tab);
const Pane* main_pane(const Tab& tab);
const Pane* tab_focused_pane(const Tab& tab);

}  // namespace qv::shell
