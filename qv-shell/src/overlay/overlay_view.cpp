// The overlay view: its making, the refresh task, the render of the toolbar, the tab strip
// with its drag and drop, and the pane area.

#include "overlay/overlay_view.h"

#include "overlay/overlay_agent_bar.h"
#include "overlay/overlay_menus.h"
#include "overlay/overlay_text.h"
#include "qv-agents/broker.h"
#include "qv-agents/kit.h"
#include "qv-base/log.h"
#include "vela/kit/button.h"
#include "vela/kit/menu.h"
#include "vela/kit/theme.h"

namespace qv::shell::ui::overlay {

namespace {

using namespace std::chrono_literals;

// Keeps the overlay's view and redraws all of it from the Hub and the agent gate at every render.
// new_overlay_view ties the view to Hub changes and starts this task, which each second asks for a
// redraw while a trusted countdown runs or a question waits. render_overlay reads the Hub first,
// then the agent gate, stores which question it shows for the key listener, and builds the
// toolbar, approval bar and pane area. Clicks act on the Hub or the broker, and hiding is posted
// as a command to the app.
vela::Async<void> run_refresh(vela::WeakEntity<OverlayView> weak, vela::App& cx) {
    for (;;) {
        co_await cx.timer(1s);
        // The task holds the view weakly, so it does not keep a closed overlay alive.
        auto alive = weak.update(cx, [](OverlayView& view, vela::Context<OverlayView>& c) {
            if (!view.broker) return;
            proto::AgentSnapshot snapshot = view.broker->agent_snapshot();
            // These are the states whose display changes with time alone, or with no word from the
            // Hub. In all other cases the tick costs a snapshot but no redraw.
            if (snapshot.trusted_secs_left || !snapshot.pending.empty()) c.notify();
        });
        // The update fails once the view is gone, which is the only way out of the loop.
        if (!alive) co_return;
    }
}

// What one render reads of the Hub.
struct HubRead {
    std::size_t count = 0;
    std::size_t active = 0;
    std::vector<std::string> titles;
    std::vector<std::pair<std::string, std::string>> profiles;
    // Empty exactly when the Hub has no tabs; the pane area then shows the no-tab text.
    std::optional<PreparedPanes> panes;
    // Passed on to the agent menu as the session a trusted window is limited to.
    std::optional<std::string> session;
};

// Copies what the render needs out of the Hub. The plain reads come first and the updates after
// them, since the reference hub should not be relied on once the Hub has been changed.
HubRead read_hub(const OverlayView& view, vela::App& cx) {
    const vela::Entity<Hub>& entity = view.hub;
    HubRead read;
    const Hub& hub = entity.read(cx);
    read.count = hub.tabs().size();
    read.active = hub.active();
    for (std::size_t i = 0; i < read.count; ++i)
        read.titles.push_back(overlay_tab_title(hub.tab_title(i, cx)));
    // The entries built last, off this thread; a look at the machine is asked for when
    // they have grown old, and what it finds comes with a later render.
    read.profiles = view.profile_entries ? view.profile_entries(hub) : hub.kept_profile_menu_items();
    read.session = hub.focused_pane_title();
    // When the view has its own source of entries, the Hub's list is not used and so is not
    // refreshed either.
    if (!view.profile_entries)
        entity.update(cx, [](Hub& h, vela::Context<Hub>& c) { h.refresh_profile_menu(false, c); });
    // prepare_pane_snapshot throws for a tab that does not exist, so it is called only when there
    // is one. It needs an update, not a read, because it takes a mutable Hub.
    if (read.count > 0) {
        read.panes = entity.update(
            cx, [&](Hub& h, vela::Context<Hub>& c) { return prepare_pane_snapshot(h, read.active, c); });
    }
    return read;
}

// The four closing steps of a tab change run inside select_tab.
vela::AnyElement render_tab(const vela::Entity<Hub>& hub, std::size_t index, const std::string& title,
                            bool active, const vela::kit::Theme& theme) {
    // Built before the tab, as it becomes the tab's last child. Its mouse-down handler stops the
    // event, so that pressing the cross does not reach the tab underneath, which selects on click
    // and can be dragged.
    auto close =
        vela::div()
            .id(vela::ElementId("close", index))
            .accessible(vela::Accessible(vela::AccessRole::button, "Close " + title))
            .padding_x(vela::rems(0.25f))
            .rounded(vela::rems(0.25f))
            .text_color(theme.muted.foreground)
            .hover([bg = theme.muted.background, fg = theme.foreground](vela::StyleRefinement& s) {
                s.background(bg).text_color(fg);
            })
            .on_mouse_down(vela::MouseButton::left, [](const vela::MouseDownEvent&, vela::Window& w,
                                                       vela::App&) { w.stop_propagation(); })
            .on_click([hub = hub.downgrade(), index](const vela::ClickEvent&, vela::Window&, vela::App& cx) {
                (void)hub.update(cx, [&](Hub& h, vela::Context<Hub>& c) { h.close_tab(index, c); });
            })
            .child("×");
    // The handlers on the tab and its cross hold the position from this render, not an id. A
    // change in the Hub notifies the view, and the redraw gives them new positions.
    auto tab = vela::div()
                   .id(vela::ElementId("tab", index))
                   .accessible([&] {
                       vela::Accessible a(vela::AccessRole::tab_item, title);
                       a.selected = active;
                       return a;
                   }())
                   .flex_row()
                   .items_center()
                   .gap(vela::rems(0.5f))
                   .padding_x(vela::rems(0.75f))
                   .height_full()
                   .text_size(vela::rems(0.875f))
                   .cursor_pointer();
    // Only inactive tabs react to hovering. In both branches the calls change tab in place and
    // their results are dropped.
    if (active) {
        std::move(tab).background(theme.tab.active.background).text_color(theme.tab.active.foreground);
    } else {
        std::move(tab)
            .text_color(theme.tab.foreground)
            .hover([bg = theme.muted.background](vela::StyleRefinement& s) { s.background(bg); });
    }
    // Each tab is both a drag source and a drop target. Dropping the tab from index 0 on the one
    // at index 2 calls move_tab(0, 2): the source comes with the dragged value, the target from
    // this closure.
    return std::move(tab)
        .on_click([hub = hub.downgrade(), index](const vela::ClickEvent&, vela::Window&, vela::App& cx) {
            (void)hub.update(cx, [&](Hub& h, vela::Context<Hub>& c) { h.select_tab(index, c); });
        })
        .on_drag(DraggedTab{index, title},
                 [](const DraggedTab& dragged, vela::Window&, vela::App& cx) {
                     // The view that follows the pointer is made from the dragged title alone, so
                     // it needs no link to the Hub.
                     return cx.new_entity<TabGhost>(
                         [&](vela::Context<TabGhost>&) { return TabGhost{dragged.title}; });
                 })
        // The drop marker: a border needs a colour of its own to show.
        .drag_over<DraggedTab>([marker = theme.primary.background](vela::StyleRefinement& s) {
            s.border_left(vela::px(2)).border_color(marker);
        })
        .on_drop<DraggedTab>([hub = hub.downgrade(), index](const DraggedTab& dragged, vela::Window&,
                                                            vela::App& cx) {
            (void)hub.update(cx, [&](Hub& h, vela::Context<Hub>& c) { h.move_tab(dragged.index, index, c); });
        })
        .child(title)
        .child(std::move(close));
}

// A small toolbar button whose click runs run with the app only; the event and the window are not
// passed on. run has to own or weakly hold what it uses, since it is kept for later clicks.
vela::Div tool_button(const char* id, const char* label, const char* tooltip,
                      std::function<void(vela::App&)> run, const vela::kit::Theme& theme) {
    return vela::kit::button(id)
        .label(label)
        .small()
        .ghost()
        .tooltip(tooltip)
        .on_click([run = std::move(run)](const vela::ClickEvent&, vela::Window&, vela::App& cx) { run(cx); })
        .build(theme);
}

}  // namespace

vela::AnyElement TabGhost::render(vela::Window& window, vela::Context<TabGhost>& cx) {
    return render_tab_ghost(*this, window, cx.app());
}

// Uses the active tab's colours and the same text size, so the dragged title looks like a selected
// tab. The theme is looked up at each render.
vela::AnyElement render_tab_ghost(const TabGhost& ghost, vela::Window&, vela::App& cx) {
    const vela::kit::Theme& theme = vela::kit::Theme::global(cx);
    return vela::div()
        .padding_x(vela::rems(0.75f))
        .padding_y(vela::rems(0.25f))
        .rounded(vela::rems(0.375f))
        .background(theme.tab.active.background)
        .text_color(theme.tab.active.foreground)
        .text_size(vela::rems(0.875f))
        .child(ghost.title);
}

// Makes the view around a strong hold on the Hub and moves the inputs into it. The observation
// redraws the overlay whenever the Hub notifies.
OverlayView new_overlay_view(vela::Entity<Hub> hub, OverlayInputs inputs, WindowCloseNotice close_notice,
                             vela::Context<OverlayView>& cx) {
    // The sender has to be taken here, because close_notice is moved into the view in the next
    // statement.
    AppSender commands = close_notice.sender();
    // last_key_down starts at the present time, so a key in the first 1.5 s after the view is made
    // does not count as settled. shown_question starts empty, so no key can answer before a render
    // has drawn the bar.
    OverlayView view{
        .last_key_down = cx.app().now(),
        .close_notice = std::move(close_notice),
        .hub = hub,
        .desk = std::move(inputs.desk),
        .broker = std::move(inputs.broker),
        .commands = std::move(commands),
        .hub_observation = cx.observe(
            hub, [](OverlayView&, const vela::Entity<Hub>&, vela::Context<OverlayView>& c) { c.notify(); }),
        .focus_observation = {},
        .first_render_done = false,
        .focus_pending = true,
        .esc_hides = inputs.esc_hides,
        .no_tab_text = std::move(inputs.no_tab_text),
        .shown_question = std::nullopt,
        .profile_entries = {},
    };
    // Detached, because the task ends by itself once its weak handle fails.
    cx.spawn([](vela::WeakEntity<OverlayView> weak, vela::App& app) {
          return run_refresh(std::move(weak), app);
      }).detach();
    return view;
}

// Shared by the hide action and Escape. The app does the hiding when it handles the command, so
// the overlay may still be there when this returns.
void request_hide_overlay(const OverlayView& view) {
    (void)post_app_command(view.commands, cmd::HideOverlay{});
}

vela::AnyElement OverlayView::render(vela::Window& window, vela::Context<OverlayView>& cx) {
    return render_overlay(*this, window, cx);
}

// Runs once per frame that needs drawing. The order matters in two places: the Hub is read before
// the agent gate, which needs the focused session, and shown_question is stored from the same data
// the bar is drawn from.
vela::AnyElement render_overlay(OverlayView& view, vela::Window& window, vela::Context<OverlayView>& cx) {
    vela::App& app = cx.app();
    // The first render: the mark, and OverlayPainted once the frame is drawn.
    if (!view.first_render_done) {
        // Set before the callback is queued, so a second render cannot queue it again. The
        // callback copies the sender instead of holding the view.
        view.first_render_done = true;
        QV_LOG_INFO(base::mark_log_target, "overlay.first_render");
        window.on_next_frame([commands = view.commands](vela::Window&, vela::App&) {
            (void)post_app_command(commands, cmd::OverlayPainted{});
        });
    }
    // The keyboard focus goes to the focused terminal, once per view.
    if (view.focus_pending) {
        // Focus waits for the next frame, and by then the view may be gone or there may be no
        // terminal, so both are checked. The flag is already cleared, so this is not tried again.
        view.focus_pending = false;
        window.on_next_frame([weak = cx.weak_entity()](vela::Window& w, vela::App& app) {
            auto self = weak.upgrade();
            if (!self) return;
            auto terminal = self->read(app).hub.read(app).focused_terminal();
            if (terminal) terminal->read(app).focus_handle().focus(w);
        });
    }
    // What the Hub and the agent gate say now.
    HubRead hub = read_hub(view, app);
    // A copy, not a reference, so the calls below that take a mutable app cannot change the
    // colours halfway through a frame.
    const vela::kit::Theme theme = vela::kit::Theme::global(app);
    AgentRead agent = read_agent(view, hub.session, app);
    // This is what question_on_screen compares with. If question 7 is drawn and 8 moves to the
    // front before the next render, a y passes to the terminal and answers neither.
    view.shown_question = agent.approval ? std::optional(agent.approval->id) : std::nullopt;

    // The toolbar.
    auto strip = vela::div()
                     .id("tab-strip")
                     .accessible(vela::Accessible(vela::AccessRole::tab, "Tabs"))
                     .flex_row()
                     .items_center()
                     .height_full()
                     .gap(vela::px(1))
                     .overflow_hidden();
    // read_hub fills one title for each tab counted, so the index fits both lists.
    for (std::size_t i = 0; i < hub.count; ++i)
        std::move(strip).child(render_tab(view.hub, i, hub.titles[i], i == hub.active, theme));

    auto toolbar = vela::div()
                       .id("toolbar")
                       .accessible(vela::Accessible(vela::AccessRole::group, "Toolbar"))
                       .flex_row()
                       .items_center()
                       .height(vela::px(34))
                       .padding_x(vela::rems(0.25f))
                       .gap(vela::rems(0.25f))
                       .background(theme.tab_bar.background)
                       .border_bottom(vela::px(1))
                       .border_color(theme.border)
                       .child(std::move(strip));
    // The toolbar's handlers hold the Hub weakly; a click after it has gone does nothing.
    auto weak_hub = view.hub.downgrade();
    std::move(toolbar).child(tool_button(
        "new-tab", "+", "New tab  (Ctrl+Shift+T)",
        [weak_hub](vela::App& cx) {
            (void)weak_hub.update(cx,
                                  [](Hub& h, vela::Context<Hub>& c) { h.open_tab_logged(std::nullopt, c); });
        },
        theme));
    // With fewer than two profiles there is nothing to choose, and the plain new-tab button is
    // enough.
    if (hub.profiles.size() >= 2) {
        NewTabMenuInput input{hub.profiles, weak_hub};
        std::move(toolbar).child(vela::kit::dropdown_button("profiles",
                                                            [input](vela::Window&, vela::App&) {
                                                                std::vector<vela::kit::MenuItem> menu;
                                                                // new_tab_menu returns a reference to the local
                                                                // menu, but the lambda returns by value, so the
                                                                // caller gets a copy and not a dangling reference.
                                                                return new_tab_menu(menu, input);
                                                            })
                                     .label("▾")
                                     .small()
                                     .ghost()
                                     .tooltip("New tab with a profile")
                                     .build(theme));
    }
    // The spacer takes all free width and so pushes the agent controls, the split buttons and the
    // hide button to the right end.
    std::move(toolbar).child(vela::div().id("toolbar-spacer").flex_1());
    for (auto& item : render_agent_controls(agent, theme))
        std::move(toolbar).child(std::move(item));
    std::move(toolbar)
        .child(tool_button(
            "split-right", "▯▯", "Split right  (Ctrl+Shift+D)",
            [weak_hub](vela::App& cx) {
                (void)weak_hub.update(cx, [](Hub& h, vela::Context<Hub>& c) {
                    h.split_pane_with_profile(proto::Axis::horizontal, c);
                });
            },
            theme))
        .child(tool_button(
            "split-down", "▭", "Split down  (Ctrl+Shift+E)",
            [weak_hub](vela::App& cx) {
                (void)weak_hub.update(cx, [](Hub& h, vela::Context<Hub>& c) {
                    h.split_pane_with_profile(proto::Axis::vertical, c);
                });
            },
            theme))
        .child(tool_button(
            "hide", "⌄", "Hide  (the overlay shortcut, Ctrl+Shift+H)",
            [commands = view.commands](vela::App&) { (void)post_app_command(commands, cmd::HideOverlay{}); },
            theme));

    // The pane area.
    auto area = vela::div()
                    .id("pane-area")
                    .accessible(vela::Accessible(vela::AccessRole::pane, "Terminals"))
                    .flex_1()
                    .min_height(vela::px(0));
    if (hub.panes) {
        // The border highlight needs the focused pane's id and whether there are several panes;
        // both come from the same snapshot as the tree.
        std::move(area).child(
            render_pane_node(hub.panes->root, window, hub.panes->focused, hub.panes->several, app));
    } else {
        std::move(area).child(vela::div()
                                  .id("no-tab")
                                  .size_full()
                                  .padding(vela::rems(1))
                                  .text_color(theme.muted.foreground)
                                  .child(view.no_tab_text));
    }

    // The root.
    auto root = vela::div()
                    .id("overlay")
                    .flex_col()
                    .size_full()
                    .background(theme.background)
                    .border(vela::px(1))
                    .border_color(theme.border)
                    .child(std::move(toolbar));
    // Added between toolbar and pane area, so the bar takes its height from the terminals and
    // gives it back when the question is gone.
    if (agent.approval) std::move(root).child(render_approval_bar(*agent.approval, view.broker, theme));
    std::move(root).child(std::move(area));
    // The key handling goes on the outermost element, so it covers the toolbar and the bar as well
    // as the terminals.
    return with_overlay_keys(std::move(root), cx);
}

}  // namespace qv::shell::ui::overlay
