// The overlay's twenty actions, their key bindings and handlers, and its own key listener
// for the approval keys and Escape.

#include "overlay/overlay_text.h"
#include "overlay/overlay_view.h"
#include "qv-agents/broker.h"
#include "qv-base/log.h"
#include "qv-term/vt/terminal.h"
#include "vela/actions.h"

#include <cstdlib>

namespace qv::shell::ui::overlay {

namespace actions {
// Turns key presses into work on the Hub or on a waiting agent question, by two routes that both
// start at the overlay's root element. Chords are bound to actions by name, and the handlers added
// by with_overlay_keys run those actions, mostly through with_hub. Plain keys go through
// on_overlay_key_down, which gathers facts for decide_overlay_key and then answers the question,
// asks for the overlay to hide, or lets the key pass. A new action needs its type here, a binding,
// a place in bind_overlay_keys and a handler. Bindings and root must share one key context string.
#define QV_OVERLAY_ACTION(Name)                                        \
    struct Name {                                                      \
        static constexpr std::string_view name = "qv_overlay::" #Name; \
    }
QV_OVERLAY_ACTION(NewTab);
QV_OVERLAY_ACTION(ClosePane);
QV_OVERLAY_ACTION(SplitRight);
QV_OVERLAY_ACTION(SplitDown);
QV_OVERLAY_ACTION(FocusNextPane);
QV_OVERLAY_ACTION(FocusPrevPane);
QV_OVERLAY_ACTION(NextTab);
QV_OVERLAY_ACTION(PrevTab);
QV_OVERLAY_ACTION(MoveTabRight);
QV_OVERLAY_ACTION(MoveTabLeft);
QV_OVERLAY_ACTION(HideOverlay);
QV_OVERLAY_ACTION(SelectTab1);
QV_OVERLAY_ACTION(SelectTab2);
QV_OVERLAY_ACTION(SelectTab3);
QV_OVERLAY_ACTION(SelectTab4);
QV_OVERLAY_ACTION(SelectTab5);
QV_OVERLAY_ACTION(SelectTab6);
QV_OVERLAY_ACTION(SelectTab7);
QV_OVERLAY_ACTION(SelectTab8);
QV_OVERLAY_ACTION(SelectTab9);
#undef QV_OVERLAY_ACTION
}  // namespace actions

namespace {

constexpr std::string_view overlay_actions_log_target = "qv_shell::ui::overlay";

constexpr std::string_view key_context = "QvOverlay";

// Built on the first call and kept for the life of the process: eleven chords written out and nine
// made by the loop. Actions are given as plain strings, so each must equal the name its action
// type carries, or the chord no longer leads to that action.
const std::vector<vela::KeyBinding>& overlay_bindings() {
    static const std::vector<vela::KeyBinding> bindings = [] {
        std::vector<vela::KeyBinding> out{
            {"ctrl-shift-t", std::string(actions::NewTab::name), std::string(key_context)},
            {"ctrl-shift-w", std::string(actions::ClosePane::name), std::string(key_context)},
            {"ctrl-shift-d", std::string(actions::SplitRight::name), std::string(key_context)},
            {"ctrl-shift-e", std::string(actions::SplitDown::name), std::string(key_context)},
            {"ctrl-shift-j", std::string(actions::FocusNextPane::name), std::string(key_context)},
            {"ctrl-shift-k", std::string(actions::FocusPrevPane::name), std::string(key_context)},
            {"ctrl-pagedown", std::string(actions::NextTab::name), std::string(key_context)},
            {"ctrl-pageup", std::string(actions::PrevTab::name), std::string(key_context)},
            {"ctrl-shift-pagedown", std::string(actions::MoveTabRight::name), std::string(key_context)},
            {"ctrl-shift-pageup", std::string(actions::MoveTabLeft::name), std::string(key_context)},
            {"ctrl-shift-h", std::string(actions::HideOverlay::name), std::string(key_context)},
        };
        // For n = 3 this adds ctrl-alt-3 with "qv_overlay::SelectTab3", the same text
        // QV_OVERLAY_ACTION builds for that type, so the prefix and the type names have to change
        // together.
        for (int n = 1; n <= 9; ++n)
            out.push_back({"ctrl-alt-" + std::to_string(n), "qv_overlay::SelectTab" + std::to_string(n),
                           std::string(key_context)});
        return out;
    }();
    return bindings;
}

// Runs f on the Hub with the Hub's own context, so the action handlers need not reach for it
// themselves. f is captured by reference and must therefore have run by the time update returns.
template <class F>
void with_hub(OverlayView& view, vela::Context<OverlayView>& cx, F&& f) {
    view.hub.update(cx.app(), [&](Hub& hub, vela::Context<Hub>& c) { f(hub, c); });
}

// Adds the handler for one SelectTab action. A is the action's type and N its tab counted from 1;
// N is a template argument, so the listener captures nothing. The element is moved in and handed
// back, and the caller must go on with the returned one.
template <class A, std::size_t N>
vela::Div select_tab_handler(vela::Div root, vela::Context<OverlayView>& cx) {
    return std::move(root).on_action<A>(
        cx.listener([](OverlayView& view, const A&, vela::Window&, vela::Context<OverlayView>& c) {
            with_hub(view, c, [](Hub& hub, vela::Context<Hub>& hc) {
                // The Hub counts tabs from 0, so SelectTab3 needs at least three tabs and selects
                // index 2. With fewer tabs, or when that tab is already active, the press does
                // nothing.
                if (hub.tabs().size() >= N && hub.active() != N - 1) hub.select_tab(N - 1, hc);
            });
        }));
}

// Escape hides over an idle prompt of a plain shell that still runs and is not on the
// alternate screen.
bool idle_shell_prompt(const Hub& hub, vela::App& cx) {
    // Each test that fails returns false, which leaves Escape to the program in the terminal. The
    // terminal can be absent, so it is checked before its session is read.
    if (!hub.focused_pane_is_shell()) return false;
    auto terminal = hub.focused_terminal();
    if (!terminal) return false;
    const term::TerminalSession& session = terminal->read(cx).session();
    if (session.exited()) return false;
    if (!session.shell_is_idle()) return false;
    // term_mode is a set of bits. Full-screen programs such as vim run on the alternate screen and
    // use Escape themselves.
    return (session.term_mode() & term::mode::alt_screen) == 0;
}

}  // namespace

// Registers the action types, then binds their chords. The bindings refer to actions by name only,
// so a type left out of this list would leave its binding naming an action that was not registered
// here.
void bind_overlay_keys(vela::App& cx) {
    vela::register_actions<actions::NewTab, actions::ClosePane, actions::SplitRight, actions::SplitDown,
                           actions::FocusNextPane, actions::FocusPrevPane, actions::NextTab, actions::PrevTab,
                           actions::MoveTabRight, actions::MoveTabLeft, actions::HideOverlay,
                           actions::SelectTab1, actions::SelectTab2, actions::SelectTab3, actions::SelectTab4,
                           actions::SelectTab5, actions::SelectTab6, actions::SelectTab7, actions::SelectTab8,
                           actions::SelectTab9>(cx);
    // A failed binding ends the process after the log line, so the overlay does not run without
    // its keys.
    if (auto bound = vela::bind_keys(cx, overlay_bindings()); !bound) {
        QV_LOG_ERROR(overlay_actions_log_target, "cannot bind the overlay's keys: {}",
                     bound.error().to_string());
        std::abort();
    }
}

// Sees each key-down of the overlay before deciding whether the terminal should have it. Returning
// without stop_propagation lets the key travel on; the answer and hide cases stop it, so a y that
// answers a question is not also typed into the shell.
void on_overlay_key_down(OverlayView& view, const vela::KeyDownEvent& event, vela::Window& window,
                         vela::Context<OverlayView>& cx) {
    vela::App& app = cx.app();
    const vela::Instant now = app.now();
    // A clock that stands still or goes back gives zero, which counts as not settled, instead of a
    // negative span.
    const auto since = now > view.last_key_down ? now - view.last_key_down : vela::Instant::duration::zero();
    // Stored for every key-down, also for modified and held ones, so any typing restarts the wait.
    // With keys at 0 s, 1 s and 2.5 s, only the last is settled, being 1.5 s after the one before
    // it.
    view.last_key_down = now;

    const vela::Modifiers& mods = event.keystroke.modifiers;
    OverlayKeyInput input;
    input.key = event.keystroke.key;
    // Any modifier at all, Shift included, takes the key out of both the question and the Escape
    // rules.
    input.any_modifier = mods.control || mods.alt || mods.shift || mods.platform || mods.function;
    input.is_held = event.is_held;
    input.settled = press_settled(since);
    // The snapshot is taken only for keys that could answer. The question is compared with the one
    // the last render stored, so it stays empty when another has moved to the front since.
    if (!input.any_modifier && !input.is_held && view.broker)
        input.shown_question = question_on_screen(view.broker->agent_snapshot().pending, view.shown_question);
    // escape_hides stays false for all other keys, and the terminal's state is read only when the
    // setting makes it matter.
    if (input.key == "escape" && !input.any_modifier) {
        switch (view.esc_hides) {
            case config::EscHides::never:
                break;
            case config::EscHides::always:
                input.escape_hides = true;
                break;
            case config::EscHides::idle_shell:
                // The prompt is judged at this very press, not at the last render, because a
                // program may have started in between.
                input.escape_hides = idle_shell_prompt(view.hub.read(app), app);
                break;
        }
    }
    const OverlayKey decision = decide_overlay_key(input);
    switch (decision) {
        case OverlayKey::pass:
            return;
        // Both answers need shown_question, which is set above only when there is a broker, so
        // neither pointer nor optional is empty here. The answer goes by the question's id, not by
        // its place in the list.
        case OverlayKey::answer_yes:
        case OverlayKey::answer_no:
            // A question answered meanwhile by another way is no error here.
            window.stop_propagation();
            (void)view.broker->answer_ask(input.shown_question->id, decision == OverlayKey::answer_yes);
            return;
        case OverlayKey::hide:
            window.stop_propagation();
            // This only posts a command; the view itself changes nothing.
            request_hide_overlay(view);
            return;
    }
}

vela::Div with_overlay_keys(vela::Div root, vela::Context<OverlayView>& cx) {
    using namespace actions;
    using V = OverlayView;
    using C = vela::Context<OverlayView>;
    // The key context makes the bindings apply here, and the listeners are tied to the view
    // through cx. The root is moved through the whole chain, so only keyed holds the element
    // afterwards.
    vela::Div keyed =
        std::move(root)
            .key_context(vela::KeyContext(std::string(key_context)))
            .capture_key_down(cx.listener([](V& view, const vela::KeyDownEvent& e, vela::Window& w, C& c) {
                on_overlay_key_down(view, e, w, c);
            }))
            .on_action<NewTab>(cx.listener([](V& view, const NewTab&, vela::Window&, C& c) {
                with_hub(view, c,
                         [](Hub& h, vela::Context<Hub>& hc) { h.open_tab_logged(std::nullopt, hc); });
            }))
            .on_action<ClosePane>(cx.listener([](V& view, const ClosePane&, vela::Window&, C& c) {
                with_hub(view, c, [](Hub& h, vela::Context<Hub>& hc) {
                    // With no tabs the active index has nothing to point at, and the test fails (0
                    // < 0 is false). What closes is the active tab's focused pane, not the tab as
                    // such.
                    if (h.active() < h.tabs().size()) h.close_pane(h.tabs()[h.active()].focus, hc);
                });
            }))
            .on_action<SplitRight>(cx.listener([](V& view, const SplitRight&, vela::Window&, C& c) {
                with_hub(view, c, [](Hub& h, vela::Context<Hub>& hc) {
                    // A horizontal axis lays the panes side by side, which is why splitting to the
                    // right uses it and splitting down uses the vertical one.
                    h.split_pane_with_profile(proto::Axis::horizontal, hc);
                });
            }))
            .on_action<SplitDown>(cx.listener([](V& view, const SplitDown&, vela::Window&, C& c) {
                with_hub(view, c, [](Hub& h, vela::Context<Hub>& hc) {
                    h.split_pane_with_profile(proto::Axis::vertical, hc);
                });
            }))
            .on_action<FocusNextPane>(cx.listener([](V& view, const FocusNextPane&, vela::Window&, C& c) {
                with_hub(view, c, [](Hub& h, vela::Context<Hub>& hc) { h.cycle_pane_focus(1, hc); });
            }))
            .on_action<FocusPrevPane>(cx.listener([](V& view, const FocusPrevPane&, vela::Window&, C& c) {
                with_hub(view, c, [](Hub& h, vela::Context<Hub>& hc) { h.cycle_pane_focus(-1, hc); });
            }))
            .on_action<NextTab>(cx.listener([](V& view, const NextTab&, vela::Window&, C& c) {
                with_hub(view, c, [](Hub& h, vela::Context<Hub>& hc) { h.select_tab_by_step(1, hc); });
            }))
            .on_action<PrevTab>(cx.listener([](V& view, const PrevTab&, vela::Window&, C& c) {
                with_hub(view, c, [](Hub& h, vela::Context<Hub>& hc) { h.select_tab_by_step(-1, hc); });
            }))
            .on_action<MoveTabRight>(cx.listener([](V& view, const MoveTabRight&, vela::Window&, C& c) {
                with_hub(view, c,
                         [](Hub& h, vela::Context<Hub>& hc) { h.move_tab(h.active(), h.active() + 1, hc); });
            }))
            .on_action<MoveTabLeft>(cx.listener([](V& view, const MoveTabLeft&, vela::Window&, C& c) {
                with_hub(view, c, [](Hub& h, vela::Context<Hub>& hc) {
                    // The index is unsigned, so for the first tab 0 - 1 would wrap to a huge
                    // position; the test makes the action do nothing there.
                    if (h.active() > 0) h.move_tab(h.active(), h.active() - 1, hc);
                });
            }))
            .on_action<HideOverlay>(cx.listener(
                [](V& view, const HideOverlay&, vela::Window&, C&) { request_hide_overlay(view); }));
    // The type and the number must agree on each of these lines, since nothing else ties
    // SelectTab4 to the fourth tab. root was moved from above and gets a valid element again here.
    root = select_tab_handler<SelectTab1, 1>(std::move(keyed), cx);
    root = select_tab_handler<SelectTab2, 2>(std::move(root), cx);
    root = select_tab_handler<SelectTab3, 3>(std::move(root), cx);
    root = select_tab_handler<SelectTab4, 4>(std::move(root), cx);
    root = select_tab_handler<SelectTab5, 5>(std::move(root), cx);
    root = select_tab_handler<SelectTab6, 6>(std::move(root), cx);
    root = select_tab_handler<SelectTab7, 7>(std::move(root), cx);
    root = select_tab_handler<SelectTab8, 8>(std::move(root), cx);
    root = select_tab_handler<SelectTab9, 9>(std::move(root), cx);
    return root;
}

}  // namespace qv::shell::ui::overlay
