// The Hub's tabs and panes: opening, splitting, closing (a closed last tab is replaced by
// a fresh one), moving, selecting and restarting, each change saved to layout.json and
// told to the agent desk. Terminal events that close or restart a pane run in a later
// step; the profile menu is built in the background; quitting waits a bounded time.

#include "tabs/hub.h"

#include "qv-agents/mcpcfg.h"
#include "qv-agents/sessions.h"
#include "qv-base/format.h"
#include "qv-base/log.h"
#include "tabs/layout_file.h"

#include <algorithm>
#include <chrono>
#include <variant>

namespace qv::shell {

namespace {

// Owns the tabs, each a tree of panes, and the index of the active one. Operations that change the
// set, order or selection of tabs finish their edits and then call commit, which saves the layout,
// refreshes the set shared with the agent desk and tells observers. Events from a pane's terminal
// arrive with the pane's id; those that would destroy the pane are posted and look the id up again
// when they run. The profile menu is computed on a background thread and handed back through a
// weak handle, so a result that outlives the Hub is dropped.
constexpr const char* hub_log_target = "qv_shell::hub";

// The pane's view as it is now.
const term::TerminalView* view_of(const Pane& pane, const vela::App& cx) {
    return pane.view ? &pane.view->read(cx) : nullptr;
}

}  // namespace

// --- Pane ---

Pane::Pane(Pane&& other) noexcept
    : profile(std::move(other.profile)),
      session(std::move(other.session)),
      title(std::move(other.title)),
      session_dir(std::exchange(other.session_dir, std::nullopt)),
      view(std::exchange(other.view, std::nullopt)),
      id(other.id),
      first_input(std::exchange(other.first_input, std::nullopt)),
      subscription(std::move(other.subscription)),
      is_shell(other.is_shell),
      is_agent(other.is_agent) {}

// A moved-from optional still holds a value, so the owning fields are exchanged for nullopt.
// Otherwise the source's destructor would delete the session files that now belong to this pane.
// The self-assignment check matters for the same reason: discard would destroy what is about to be
// kept.
Pane& Pane::operator=(Pane&& other) noexcept {
    if (this == &other) return *this;
    discard();
    profile = std::move(other.profile);
    session = std::move(other.session);
    title = std::move(other.title);
    session_dir = std::exchange(other.session_dir, std::nullopt);
    view = std::exchange(other.view, std::nullopt);
    id = other.id;
    first_input = std::exchange(other.first_input, std::nullopt);
    subscription = std::move(other.subscription);
    is_shell = other.is_shell;
    is_agent = other.is_agent;
    return *this;
}

Pane::~Pane() {
    discard();
}

// Releases what the pane owns, including its session files on disk. Each field is reset after use,
// so a second call, as when the destructor follows a move assignment, finds nothing left to remove
// or cancel.
void Pane::discard() {
    if (session_dir) agents::remove_session_files(*session_dir);
    session_dir.reset();
    view.reset();
    if (first_input) first_input->cancel();
    first_input.reset();
    subscription.reset();
}

// --- tab helpers ---

std::vector<const Pane*> tab_leaves(const Tab& tab) {
    return panes_in_order(tab.root);
}

// A focus of 0 means that no pane is focused; an id that is no longer in the tree also gives null.
const Pane* tab_focused_pane(const Tab& tab) {
    return tab.focus == 0 ? nullptr : find_pane(tab.root, tab.focus);
}

const Pane* main_pane(const Tab& tab) {
    if (const Pane* focused = tab_focused_pane(tab)) return focused;
    auto leaves = tab_leaves(tab);
    return leaves.empty() ? nullptr : leaves.front();
}

// --- Hub ---

Hub::Hub(HubSetup setup)
    : settings_(std::move(setup.settings)),
      child_env_(std::move(setup.child_env)),
      layout_path_(std::move(setup.layout_path)),
      font_family_(std::make_shared<const std::string>(std::move(setup.font_family))),
      kit_(std::move(setup.kit)),
      agent_tabs_(setup.agent_tabs ? std::move(setup.agent_tabs) : std::make_shared<AgentTabSet>()),
      dark_(setup.dark),
      notify_(std::move(setup.notify)),
      session_setup_(std::move(setup.session_setup)),
      close_wait_(setup.close_wait) {
    profile_menu_.recheck = setup.profile_recheck;
}

// Call this last: the save and the sync both read tabs_ and active_ as they stand, so an edit made
// afterwards would be missing from the layout file and from the agent desk's set.
void Hub::commit(vela::Context<Hub>& cx) {
    save_hub_layout();
    sync_agent_desk(cx);
    cx.emit(HubEvent::Changed);
    cx.notify();
}

base::Result<std::uint64_t> Hub::open_tab(const std::optional<std::string>& profile, vela::Context<Hub>& cx) {
    if (tabs_.size() >= max_tabs) return base::fail(base::format("tab limit ({}) reached", max_tabs));
    // The tab's id is drawn before its pane starts because start_pane is given it. If the start
    // fails, tabs_ and active_ are still untouched.
    const std::uint64_t id = next_id();
    auto pane = start_pane(profile.value_or("shell"), id, cx);
    if (!pane) return base::fail(pane.error().message);
    Tab tab;
    tab.focus = pane->id;
    tab.root = HubNode(std::move(*pane));
    tab.id = id;
    tabs_.push_back(std::move(tab));
    active_ = tabs_.size() - 1;
    commit(cx);
    return id;
}

bool Hub::open_tab_logged(const std::optional<std::string>& profile, vela::Context<Hub>& cx) {
    auto opened = open_tab(profile, cx);
    if (!opened) {
        QV_LOG_WARN(hub_log_target, "{}", opened.error().message);
        return false;
    }
    return true;
}

void Hub::split_pane_with_profile(proto::Axis axis, vela::Context<Hub>& cx) {
    if (tabs_.empty()) return;
    const std::size_t index = active_;
    // The check runs before the new pane is added, so a tab can end up with one pane more than
    // max_panes_to_split.
    if (count_panes(tabs_[index].root) > max_panes_to_split) return;
    const Pane* focused = tab_focused_pane(tabs_[index]);
    // The name is copied, as the split below rearranges the tree that `focused` points into.
    const std::string profile = focused ? focused->profile : "shell";
    const std::uint64_t target = tabs_[index].focus;
    auto pane = start_pane_or_shell(profile, tabs_[index].id, cx);
    if (!pane) return;
    const std::uint64_t new_id = pane->id;
    Tab& tab = tabs_[index];
    // split_pane takes the pane out of the optional when it finds the target; the callback
    // supplies an id from the Hub's own counter. The focus moves only if the pane was placed.
    if (split_pane(tab.root, target, axis, pane, [this] { return next_id(); })) tab.focus = new_id;
    pane.reset();  // not placed: discarded
    commit(cx);
}

// An unknown id does nothing. Posted steps depend on this, since the pane may have been closed
// between the event and the step.
void Hub::close_pane(std::uint64_t pane_id, vela::Context<Hub>& cx) {
    auto it = std::find_if(tabs_.begin(), tabs_.end(),
                           [&](const Tab& tab) { return find_pane(tab.root, pane_id) != nullptr; });
    if (it == tabs_.end()) return;
    // A tab never stays open without panes: closing its only one closes the tab, with the
    // replacement rule that goes with it.
    if (count_panes(it->root) == 1) {
        close_tab(static_cast<std::size_t>(it - tabs_.begin()), cx);
        return;
    }
    std::optional<Pane> removed = remove_pane(it->root, pane_id);
    // The child is told to end while the view is still there to reach its session; the reset after
    // it destroys the pane and removes its session files.
    if (removed && removed->view) removed->view->read(cx).session().terminate_child();
    removed.reset();
    if (it->focus == pane_id) {
        auto leaves = tab_leaves(*it);
        it->focus = leaves.empty() ? 0 : leaves.front()->id;
    }
    commit(cx);
}

void Hub::close_tab(std::size_t index, vela::Context<Hub>& cx) {
    close_tab_and_replace(index, true, cx);
}

// Breaks an endless loop. If the shell exits at once with code 0, closing the last tab opens a
// replacement marked opened_in_place; when that one exits too, it is closed without a successor
// and tabs_ stays empty. Focusing the tab's terminal or summoning the overlay clears the mark,
// after which a normal exit is replaced again.
void Hub::close_exited_pane(std::uint64_t pane_id, vela::Context<Hub>& cx) {
    auto it = std::find_if(tabs_.begin(), tabs_.end(),
                           [&](const Tab& tab) { return find_pane(tab.root, pane_id) != nullptr; });
    if (it == tabs_.end()) return;
    if (tabs_.size() == 1 && count_panes(it->root) == 1 && it->opened_in_place) {
        QV_LOG_WARN(hub_log_target,
                    "the program of the tab opened in place of the last one ended at once; no other tab is "
                    "started until the overlay is summoned");
        close_tab_and_replace(0, false, cx);
        return;
    }
    close_pane(pane_id, cx);
}

void Hub::overlay_summoned(vela::Context<Hub>& cx) {
    for (Tab& tab : tabs_)
        tab.opened_in_place = false;
    if (tabs_.empty()) (void)open_tab_logged(std::nullopt, cx);
}

// The tab leaves tabs_ first, then its children are told to end, and only then are its panes
// destroyed, because the sessions are reached through their views.
void Hub::close_tab_and_replace(std::size_t index, bool replace, vela::Context<Hub>& cx) {
    if (index >= tabs_.size()) return;
    Tab removed = std::move(tabs_[index]);
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
    for (const Pane* pane : tab_leaves(removed)) {
        if (pane->view) pane->view->read(cx).session().terminate_child();
    }
    { Tab discarded = std::move(removed); }
    // Keeps the same tab active when one before it goes: with three tabs and active_ 2, closing
    // index 0 gives 1. Closing index 2 itself leaves active_ at 2, which the clamp turns into 1,
    // the new last tab.
    if (index < active_) --active_;
    active_ = std::min(active_, tabs_.empty() ? std::size_t{0} : tabs_.size() - 1);
    if (tabs_.empty()) {
        // open_tab appends, so back() is the replacement. LastTabClosed is sent whether or not one
        // was opened.
        if (replace && open_tab_logged(std::nullopt, cx)) tabs_.back().opened_in_place = true;
        cx.emit(HubEvent::LastTabClosed);
    }
    commit(cx);
}

// `to` is the index the tab has afterwards. Moving 0 to 2 in A B C D first leaves B C D, then
// inserts at 2 for B C A D. The moved tab becomes the active one.
void Hub::move_tab(std::size_t from, std::size_t to, vela::Context<Hub>& cx) {
    if (from >= tabs_.size() || to >= tabs_.size() || from == to) return;
    Tab moved = std::move(tabs_[from]);
    tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(from));
    tabs_.insert(tabs_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    active_ = to;
    commit(cx);
}

void Hub::select_tab(std::size_t index, vela::Context<Hub>& cx) {
    if (index >= tabs_.size() || index == active_) return;
    active_ = index;
    commit(cx);
}

void Hub::select_tab_by_step(int step, vela::Context<Hub>& cx) {
    const auto count = static_cast<long long>(tabs_.size());
    if (count < 2) return;
    // The remainder of a negative number is negative in C++, hence the added count: from tab 0 of
    // 3, step -1 gives (-1 + 3) % 3 = 2. The signed type keeps the subtraction from wrapping, and
    // the check above rules out division by zero.
    const long long next = ((static_cast<long long>(active_) + step) % count + count) % count;
    select_tab(static_cast<std::size_t>(next), cx);
}

void Hub::cycle_pane_focus(int step, vela::Context<Hub>& cx) {
    if (tabs_.empty()) return;
    Tab& tab = tabs_[active_];
    auto leaves = tab_leaves(tab);
    if (leaves.size() < 2) return;
    const auto count = static_cast<long long>(leaves.size());
    // Stays 0 when the focused id is not among the leaves, so the step then counts from the first
    // pane.
    long long position = 0;
    for (long long i = 0; i < count; ++i) {
        if (leaves[static_cast<std::size_t>(i)]->id == tab.focus) position = i;
    }
    const long long next = ((position + step) % count + count) % count;
    tab.focus = leaves[static_cast<std::size_t>(next)]->id;
    cx.notify();
}

void Hub::on_terminal_event(std::uint64_t pane_id, const term::TerminalViewEvent& event,
                            vela::Context<Hub>& cx) {
    namespace ev = term::terminal_view_event;
    if (const auto* changed = std::get_if<ev::TitleChanged>(&event)) {
        // A missing title is stored as empty text, which makes tab_title fall back to its other
        // sources.
        for (Tab& tab : tabs_) {
            if (Pane* pane = find_pane(tab.root, pane_id)) pane->title = changed->title.value_or("");
        }
        cx.notify();
    } else if (std::holds_alternative<ev::Bell>(event)) {
        return;
    } else if (const auto* exited = std::get_if<ev::Exited>(&event)) {
        // Only a clean exit closes the pane. After a non-zero code or an exit with a reason the
        // pane stays, and the Hub is just redrawn.
        if (!exited->exit.reason && exited->exit.code == 0) {
            // Closing here would drop the pane's view and subscription while that view's event is
            // still being handled.
            later(pane_id, cx,
                  [](Hub& hub, std::uint64_t pane, vela::Context<Hub>& c) { hub.close_exited_pane(pane, c); });
        } else {
            cx.notify();
        }
    } else if (std::holds_alternative<ev::Focused>(event)) {
        // Focus inside a terminal also selects its tab, and counts as use of a tab opened in
        // place, so its later exit may be replaced.
        for (std::size_t i = 0; i < tabs_.size(); ++i) {
            if (!find_pane(tabs_[i].root, pane_id)) continue;
            tabs_[i].focus = pane_id;
            tabs_[i].opened_in_place = false;
            active_ = i;
        }
        cx.notify();
    } else if (std::holds_alternative<ev::CloseRequested>(event)) {
        later(pane_id, cx,
              [](Hub& hub, std::uint64_t pane, vela::Context<Hub>& c) { hub.close_pane(pane, c); });
    } else if (std::holds_alternative<ev::RestartRequested>(event)) {
        later(pane_id, cx,
              [](Hub& hub, std::uint64_t pane, vela::Context<Hub>& c) { hub.restart_pane(pane, c); });
    }
}

// The step carries a weak handle and a pane id, not pointers, because the Hub or the pane may be
// gone when it runs. `step` is a plain function pointer, so it cannot capture anything that might
// dangle.
void Hub::later(std::uint64_t pane, vela::Context<Hub>& cx,
                void (*step)(Hub&, std::uint64_t, vela::Context<Hub>&)) {
    (void)cx.app().poster().post([weak = cx.weak_entity(), pane, step](vela::App& app) {
        (void)weak.update(app, [&](Hub& hub, vela::Context<Hub>& c) { step(hub, pane, c); });
    });
}

void Hub::restart_pane(std::uint64_t pane_id, vela::Context<Hub>& cx) {
    auto it = std::find_if(tabs_.begin(), tabs_.end(),
                           [&](const Tab& tab) { return find_pane(tab.root, pane_id) != nullptr; });
    if (it == tabs_.end()) return;
    const std::size_t index = static_cast<std::size_t>(it - tabs_.begin());
    const std::string profile = find_pane(it->root, pane_id)->profile;
    // The new pane is started before the old one is touched, so a failed start leaves the old one
    // in place.
    auto pane = start_pane_or_shell(profile, it->id, cx);
    if (!pane) return;
    const std::uint64_t new_id = pane->id;
    Tab& tab = tabs_[index];
    // A pane that is the whole tree is replaced by assigning a new root; one inside a split is
    // swapped by replace_pane, which keeps the tree around it. The new pane has its own id, so
    // steps still queued for the old id find nothing.
    if (tab.root.pane() && tab.root.pane()->id == pane_id) {
        tab.root = HubNode(std::move(*pane));
    } else {
        replace_pane(tab.root, pane_id, pane);
    }
    tab.focus = new_id;
    commit(cx);
}

const Pane* Hub::focused_pane() const {
    if (tabs_.empty()) return nullptr;
    return tab_focused_pane(tabs_[active_]);
}

std::optional<vela::Entity<term::TerminalView>> Hub::focused_terminal() const {
    const Pane* pane = focused_pane();
    if (!pane) return std::nullopt;
    return pane->view;
}

std::optional<std::string> Hub::focused_pane_title() const {
    const Pane* pane = focused_pane();
    if (!pane) return std::nullopt;
    // This is the session field, not the title that the terminal program sets.
    return pane->session;
}

bool Hub::focused_pane_is_shell() const {
    const Pane* pane = focused_pane();
    return pane && pane->is_shell;
}

namespace {

// Pairs of profile id and label. It touches nothing but the kit, which lets refresh_profile_menu
// run it on a background thread.
std::vector<std::pair<std::string, std::string>> menu_items(const agents::AgentKit& kit) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const agents::ProfileEntry& entry : agents::list_terminal_profiles(kit)) {
        if (!entry.unavailable) items.emplace_back(entry.id, entry.label);
    }
    return items;
}

// The parameters are taken by value because the coroutine outlives the call that starts it.
vela::Async<void> keep_profile_menu_task(vela::WeakEntity<Hub> self, vela::App& app,
                                         vela::Task<std::vector<std::pair<std::string, std::string>>> job) {
    auto items = co_await std::move(job);
    (void)self.update(
        app, [&items](Hub& hub, vela::Context<Hub>& cx) { hub.keep_profile_menu(std::move(items), cx); });
}

}  // namespace

std::vector<std::pair<std::string, std::string>> Hub::profile_menu_items() const {
    if (!kit_) return {};
    return menu_items(*kit_);
}

// At most one build runs at a time. During a build, a settings change is remembered in `again`,
// while a plain request is dropped. With no build running, a plain request is also skipped while
// the last one is younger than recheck; a settings change ignores that age.
void Hub::refresh_profile_menu(bool settings_changed, vela::Context<Hub>& cx) {
    if (!kit_) return;
    ProfileMenu& menu = profile_menu_;
    if (menu.building) {
        menu.again = menu.again || settings_changed;
        return;
    }
    const vela::Instant now = cx.app().now();
    if (!settings_changed && menu.built_at && now - *menu.built_at < menu.recheck) return;
    menu.building = true;
    menu.built_at = now;
    // The catalogue reads a copy of the settings taken under the kit's lock, and the
    // machine through the kit's tables, which any thread may use.
    auto job = cx.app().background_executor().spawn([kit = kit_] { return menu_items(*kit); });
    cx.spawn([job = std::move(job)](vela::WeakEntity<Hub> self, vela::App& app) mutable {
          return keep_profile_menu_task(std::move(self), app, std::move(job));
      }).detach();
}

void Hub::keep_profile_menu(std::vector<std::pair<std::string, std::string>> items, vela::Context<Hub>& cx) {
    ProfileMenu& menu = profile_menu_;
    // Cleared before the refresh below, which would otherwise see a build in progress and only set
    // `again` once more.
    menu.building = false;
    menu.built_at = cx.app().now();
    // An unchanged list causes no redraw.
    if (items != menu.items) {
        menu.items = std::move(items);
        cx.notify();
    }
    if (menu.again) {
        menu.again = false;
        refresh_profile_menu(true, cx);
    }
}

std::size_t Hub::count_all_panes() const {
    std::size_t count = 0;
    for (const Tab& tab : tabs_)
        count += count_panes(tab.root);
    return count;
}

// The first non-empty source wins: the title kept from events, the title the view's core holds,
// then the profile name.
std::string Hub::tab_title(std::size_t index, const vela::App& cx) const {
    if (index >= tabs_.size()) return {};
    const Pane* pane = main_pane(tabs_[index]);
    if (!pane) return {};
    if (!pane->title.empty()) return pane->title;
    if (const term::TerminalView* view = view_of(*pane, cx)) {
        const auto& held = view->core().title();
        if (held && !held->empty()) return *held;
    }
    return pane->profile;
}

// The state is created on first request and kept in the tab, so later calls for the same split get
// the same handle. A bad index gets a fresh state that is stored nowhere.
vela::kit::ResizeStateHandle Hub::split_state(std::size_t index, std::uint64_t split) {
    if (index >= tabs_.size()) return vela::kit::new_resize_state();
    auto& states = tabs_[index].split_states;
    auto it = states.find(split);
    if (it == states.end()) it = states.emplace(split, vela::kit::new_resize_state()).first;
    return it->second;
}

// A tab counts as an agent tab only while its focused pane is an agent whose child has a pid and
// has not exited. The sets are built before the lock is taken, then moved in together with
// last_id_, so a reader holding the mutex sees three values that match.
void Hub::sync_agent_desk(const vela::App& cx) {
    std::set<std::uint64_t> agent_tabs;
    std::set<std::uint64_t> open;
    for (const Tab& tab : tabs_) {
        open.insert(tab.id);
        const Pane* pane = tab_focused_pane(tab);
        if (!pane || !pane->is_agent) continue;
        const term::TerminalView* view = view_of(*pane, cx);
        if (view && !view->session().exited() && view->session().child_pid()) agent_tabs.insert(tab.id);
    }
    std::lock_guard lock(agent_tabs_->mutex);
    agent_tabs_->tabs = std::move(agent_tabs);
    agent_tabs_->open = std::move(open);
    agent_tabs_->last_id = last_id_;
}

void Hub::hand_out_view_options(vela::Context<Hub>& cx) {
    const term::TerminalViewOptions options = hub_view_options(settings_.terminal, font_family_, dark_);
    for (Tab& tab : tabs_) {
        for (Pane* pane : panes_in_order(tab.root)) {
            if (!pane->view) continue;
            pane->view->update(cx, [&](term::TerminalView& view, vela::Context<term::TerminalView>& vc) {
                view.apply_view_options(options, vc);
            });
        }
    }
    cx.notify();
}

void Hub::apply_terminal_settings(config::Settings settings, vela::Context<Hub>& cx) {
    // Stored first, because hand_out_view_options builds the views' options from settings_.
    settings_ = std::move(settings);
    hand_out_view_options(cx);
    // The kit has the new settings already: their profiles go into the new-tab entries.
    refresh_profile_menu(true, cx);
}

void Hub::apply_palette(bool dark, vela::Context<Hub>& cx) {
    if (dark == dark_) return;
    dark_ = dark;
    hand_out_view_options(cx);
}

// The children are all told to end before the first wait, so they shut down side by side. The tabs
// themselves stay in tabs_.
void Hub::close_all_terminals(const vela::App& cx) const {
    save_hub_layout();
    std::vector<term::TerminalSession> sessions;
    for (const Tab& tab : tabs_) {
        for (const Pane* pane : tab_leaves(tab)) {
            if (!pane->view) continue;
            sessions.push_back(pane->view->read(cx).session());
            sessions.back().terminate_child();
        }
    }
    // One deadline is shared by all sessions. If close_wait_ were 2000 ms and the first took 1500,
    // the second would get 500; past the deadline the remainder is negative and is raised to 0, so
    // the rest are checked without waiting.
    const auto deadline = std::chrono::steady_clock::now() + close_wait_;
    for (const term::TerminalSession& session : sessions) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        (void)session.wait_for_exit(std::max(left, std::chrono::milliseconds(0)));
    }
}

// A failed save is only logged; the change in memory stands and the next commit tries again.
void Hub::save_hub_layout() const {
    auto saved = save_layout(saved_layout_from_tabs(tabs_, active_), layout_path_);
    if (!saved) QV_LOG_WARN(hub_log_target, "cannot save the layout: {}", saved.error().message);
}

}  // namespace qv::shell
