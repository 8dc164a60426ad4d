// The "debug" control request's operations.

#include "debug/debug_commands.h"

#include "common/control_reply.h"
#include "debug/debug_args.h"
#include "debug/debug_ops.h"
#include "debug/window_probes.h"
#include "desktop/window_ops.h"
#include "qv-base/format.h"
#include "qv-os/env.h"
#include "qv-os/machine.h"
#include "shell/diagnostics.h"
#include "tabs/hub.h"
#include "windows/window_side.h"
#include "windows/window_views.h"

#include "vela/actions.h"

#include <functional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

namespace qv::shell {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view overlay_not_open = "the overlay is not open";
constexpr std::string_view no_terminal = "no terminal";
constexpr std::string_view no_such_window = "no such window is open";
constexpr std::string_view history_not_open = "the history window is not open";
// These pauses are waited for with the app's timer inside a task, so the UI thread goes on
// handling events and redrawing between the steps.
constexpr auto mouse_pause = 40ms;
constexpr auto flood_poll = 5ms;
constexpr auto above_pause = 150ms;

// The debug operations' view of the Hub, inside one of its updates. Selecting a tab is the
// Hub's own select_tab, which already saves, tells the agents and the observers and redraws;
// the steps after it then have nothing left to do.
class HubDebugOps final : public DebugHub {
  public:
    // Holds references to the Hub and its update context, so an object of this class must not
    // outlive the update that made it.
    HubDebugOps(Hub& hub, vela::Context<Hub>& cx) : hub_(hub), cx_(cx) {}
    void restore_layout() override { hub_.restore_layout(cx_); }
    void open_tab_logged(std::optional<std::string> profile) override {
        (void)hub_.open_tab_logged(profile, cx_);
    }
    void split_pane_with_profile(proto::Axis axis) override { hub_.split_pane_with_profile(axis, cx_); }
    std::size_t tab_count() override { return hub_.tabs().size(); }
    std::size_t active_tab() override { return hub_.active(); }
    void set_active_tab(std::size_t index) override {
        // Marks the change as committed after the selection, which turns the four steps below
        // (save, sync, emit, notify) into no-ops for the rest of this update. The other changes
        // leave the flag alone, so for them these steps do run.
        hub_.select_tab(index, cx_);
        committed_ = true;
    }
    // Answers 0 when the active tab has no focused pane. The lookup is bounds-checked, so it needs
    // at least one tab and an active index within the list.
    std::uint64_t focused_pane_of_active_tab() override {
        const Pane* pane = tab_focused_pane(hub_.tabs().at(hub_.active()));
        return pane ? pane->id : 0;
    }
    void close_pane(std::uint64_t pane) override { hub_.close_pane(pane, cx_); }
    void save_hub_layout() override {
        if (!committed_) hub_.save_hub_layout();
    }
    void sync_agent_desk() override {
        if (!committed_) hub_.sync_agent_desk(cx_);
    }
    void emit_changed() override {
        if (!committed_) cx_.emit(HubEvent::Changed);
    }
    void notify() override {
        if (!committed_) cx_.notify();
    }

  private:
    Hub& hub_;
    vela::Context<Hub>& cx_;
    // Lives as long as one update: change_hub makes a new object for each change, so a selection
    // in one request does not silence the steps of the next.
    bool committed_ = false;
};

// Makes the Hub when needed, runs the change inside one update of it and answers its state.
proto::Response change_hub(const DebugContext& context, const std::function<void(DebugHub&)>& change) {
    // Asking for the hub makes it when there is none yet; a null pointer here means that it can no
    // longer be had, and the request is refused before `change` runs.
    const vela::Entity<Hub>* made = context.side.ensure_hub().hub();
    if (made == nullptr) return refused("the terminals have been closed");
    const vela::Entity<Hub>& hub = *made;
    hub.update(context.cx, [&](Hub& state, vela::Context<Hub>& cx) {
        HubDebugOps ops(state, cx);
        change(ops);
    });
    // Read once the update has ended, so the reply shows the tabs and panes as the change left
    // them.
    return done_with(hub.read(context.cx).dump_hub_state(context.cx));
}

// The program the focused pane of the active tab runs, as its profile names it.
std::string focused_program(const DebugContext& context) {
    const vela::Entity<Hub>* made = context.side.ensure_hub().hub();
    if (made == nullptr) return {};
    const Hub& hub = made->read(context.cx);
    // Covers the empty list too: with no tabs, active 0 >= size 0 returns here, before the list is
    // indexed.
    if (hub.active() >= hub.tabs().size()) return {};
    const Pane* pane = tab_focused_pane(hub.tabs()[hub.active()]);
    if (pane == nullptr) return {};
    // The first profile with the pane's name and a non-empty argv wins, and its first word alone
    // is taken, without the arguments. As this loop comes first, a configured profile called
    // "shell" takes precedence over the terminal's shell setting below.
    for (const config::Profile& profile : hub.settings().profiles)
        if (profile.name == pane->profile && !profile.argv.empty()) return profile.argv.front();
    if (pane->profile == "shell") return hub.settings().terminal.shell;
    // An empty name is a valid result: flood_command quotes for a POSIX shell when it does not
    // know the program.
    return {};
}

// A task the app drops when it quits first takes the request's reply channel with it
// unanswered: the control connection then gives its own answer for a dropped reply at once.
// The request did start, so it must not be told that the app was shutting down.
template <class Task>
void answer_later(vela::App& cx, Task task) {
    // Detached, because nobody here keeps the task's handle; the task owns all it needs through
    // its captures, the reply included.
    cx.spawn(std::move(task)).detach();
}

// Plays the events one after another from a task and replies after the last. The overlay is held
// as a native handle and looked up again for each event, so it may close halfway through; the
// remaining events then go nowhere and the reply is still a success.
void play_mouse(const DebugContext& context, std::uint64_t overlay, std::vector<vela::PlatformInput> events,
                ReplyTo<proto::Response> reply) {
    if (events.empty()) return (void)reply.send(done());
    answer_later(context.cx,
                 [overlay, events = std::move(events),
                  reply = std::move(reply)](vela::App& cx) mutable -> vela::Async<void> {
                     for (vela::PlatformInput& event : events) {
                         // A window that went away meanwhile is no failure.
                         (void)deliver_test_input(window_of(overlay), cx, std::move(event));
                         // The pause follows the last event as well, so the reply comes after at
                         // least 40 ms per event: 5 events take 200 ms or more. This gives the
                         // window time to react before the script goes on.
                         co_await cx.timer(mouse_pause);
                     }
                     (void)reply.send(done());
                 });
}

// Measures terminal throughput: writes a large file, has the focused shell print it followed by a
// marker, and polls the screen until the marker shows up or the limit passes.
void run_flood(const DebugContext& context, const base::json::Value& args, ReplyTo<proto::Response> reply) {
    const std::uint64_t bytes = flood_bytes(args);
    // Checked before the file is written, so a refusal for want of a terminal leaves nothing on
    // disk.
    auto session = focused_terminal_session(context);
    if (!session) return (void)reply.send(refused(no_terminal));
    // The process id goes into both the file name and the marker, which keeps two running
    // instances from sharing a file.
    const std::uint32_t pid = os::current_process_id();
    std::filesystem::path folder;
    if (auto runtime = os::env_var("XDG_RUNTIME_DIR")) {
        folder = *runtime;
    } else {
        std::error_code ignored;
        folder = std::filesystem::temp_directory_path(ignored);
    }
    const std::filesystem::path path = folder / base::format("qv-flood-{}.txt", pid);
    if (auto written = write_flood_file(path, bytes); !written)
        return (void)reply.send(
            refused(base::format("cannot write {}: {}", path.string(), written.error().message)));
    // The file goes also when the app quits before the flood has ended.
    auto remove_file = std::shared_ptr<void>(nullptr, [path](void*) {
        // Runs although the stored pointer is null, since a shared_ptr built with a deleter calls
        // it when the last owner goes. The task becomes that owner, so dropping the task removes
        // the file too. A failed removal is ignored.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    });
    const std::string marker = base::format("FLOOD-DONE-{}", pid);
    // Counter and clock are both read before the command is typed, so the shell's echo of the
    // command counts towards the bytes and its start-up time towards the duration.
    const std::uint64_t start_bytes = session->output_generation();
    const auto started = context.cx.now();
    // The program's name decides how the path is quoted, as the same text would not read alike in
    // a POSIX shell, PowerShell and cmd.
    session->write_input(flood_command(path, marker, focused_program(context)));
    answer_later(
        context.cx,
        [session = *session, remove_file = std::move(remove_file), marker, start_bytes, started,
         limit = context.flood_limit, reply = std::move(reply)](vela::App& cx) mutable -> vela::Async<void> {
            // Stays false when the limit ends the loop. That is not a refusal: the reply still
            // succeeds and carries the time and bytes reached so far, so a script has to look at
            // "finished".
            bool finished = false;
            for (;;) {
                co_await cx.timer(flood_poll);
                // The screen's logical lines, not its rows: a typed command that wraps
                // just before its marker leaves a row that is the marker alone. The row
                // above the screen comes too, for such a row at the screen's top.
                if (has_marker_line(session.read_recent_lines(1), marker)) {
                    finished = true;
                    break;
                }
                // Tested after the marker, so a flood that ended during the last pause still
                // counts as finished.
                if (cx.now() - started > limit) break;
            }
            // Includes up to about one 5 ms poll between the marker's arrival and its discovery,
            // which matters for small floods.
            const double ms = std::chrono::duration<double, std::milli>(cx.now() - started).count();
            const std::uint64_t seen = session.output_generation() - start_bytes;
            // Deletes the file before the reply goes out, so a script that has its answer no
            // longer finds the file.
            remove_file.reset();
            // Bytes to MiB, milliseconds to seconds: 52428800 bytes in 2000 ms is 50 / 2 = 25. The
            // test for ms > 0 avoids a division by zero.
            const double mb_per_s = ms > 0 ? (static_cast<double>(seen) / 1048576.0) / (ms / 1000.0) : 0.0;
            (void)reply.send(done_with(base::json::Object{
                {"finished", finished}, {"ms", ms}, {"bytes", seen}, {"mb_per_s", mb_per_s}}));
        });
}

void put_overlay_above(const DebugContext& context, ReplyTo<proto::Response> reply) {
    auto state = describe_window_state(context);
    if (!state) return (void)reply.send(refused(overlay_not_open));
    // The handle is taken from the window report by the same rule as a command argument; a report
    // without a usable "xid" is answered like a closed overlay.
    auto xid = read_xid_arg(*state);
    if (!xid) return (void)reply.send(refused(overlay_not_open));
    const auto native = static_cast<NativeHandle>(*xid);
    base::Status made = make_window_topmost(*context.ops, native, true);
    // A failure becomes text in "result" rather than a refusal, so the caller still gets the
    // window's flags.
    std::string result = made ? std::string("the overlay is a topmost tool window now")
                              : "could not make the overlay topmost: " + made.error().message;
    // The task outlives this call, and `context` is borrowed, so it captures its own share of the
    // window operations together with the handle.
    answer_later(
        context.cx,
        [ops = context.ops, native, result = std::move(result),
         reply = std::move(reply)](vela::App& cx) mutable -> vela::Async<void> {
            co_await cx.timer(above_pause);
            base::json::Array flags;
            // Asked from the desktop after the 150 ms pause, so "state" shows what became of the
            // request, not what was asked for.
            for (const std::string& flag : native_window_flags(*ops, native))
                flags.emplace_back(flag);
            (void)reply.send(done_with(base::json::Object{{"result", result}, {"state", std::move(flags)}}));
        });
}

proto::Response close_window(const DebugContext& context, const std::string& kind) {
    if (kind == "orb") {
        // Whether the window was open is noted before closing, because the close calls used for
        // the orb and the overlay have no result used here. Closing an orb that is not open is
        // therefore refused, though close_orb still runs.
        const bool open = context.side.slot(WindowKind::orb).has_value();
        context.side.close_orb();
        return open ? done() : refused(no_such_window);
    }
    if (kind == "overlay") {
        const bool open = context.side.overlay_slot().has_value();
        context.side.hide_overlay();
        return open ? done() : refused(no_such_window);
    }
    // Stays empty for an unknown kind, which gets the same refusal as a known window that is not
    // open. The match is exact: "History" is unknown.
    std::optional<WindowKind> plain;
    if (kind == "history") plain = WindowKind::history;
    if (kind == "settings") plain = WindowKind::settings;
    if (kind == "connectors") plain = WindowKind::connectors;
    if (!plain || !context.side.close_window(*plain)) return refused(no_such_window);
    return done();
}

// Serves both "history-stats" and "history-scroll", which differ in name alone: stats with a "to"
// or "expand" passes them on just the same.
proto::Response scroll_history(const DebugContext& context, const base::json::Value& args) {
    const DebugScrollArgs parsed = debug_scroll_args(args);
    // A window or view gone meanwhile is a window that is not open.
    auto stats = context.side.scroll_history(parsed.to, parsed.expand);
    if (!stats) return refused(history_not_open);
    return done_with(std::move(*stats));
}

proto::Response screen(const DebugContext& context) {
    auto session = focused_terminal_session(context);
    if (!session) return refused(no_terminal);
    const term::GridSize size = session->pty_size();
    // The size is given as rows first, then columns: a terminal 80 wide and 24 high answers [24,
    // 80].
    return done_with(base::json::Object{
        {"text", session->read_screen_text()},
        {"mode", term_mode_text(session->term_mode())},
        {"size", base::json::Array{std::uint64_t{size.rows}, std::uint64_t{size.columns}}}});
}

using Operation = void (*)(const DebugContext&, const base::json::Value&, ReplyTo<proto::Response>&);

// Returns void so that handlers can write `return answer(...)` as an early exit.
void answer(ReplyTo<proto::Response>& reply, proto::Response response) {
    (void)reply.send(std::move(response));
}

// Built on the first call and kept for the program's life. The keys are views of string literals,
// and the handlers capture nothing, which lets them convert to plain function pointers. Each
// handler must either answer the reply or move it into a task, on each of its paths.
const std::unordered_map<std::string_view, Operation>& operations() {
    static const std::unordered_map<std::string_view, Operation> table{
        {"rss",
         [](const DebugContext&, const base::json::Value&, ReplyTo<proto::Response>& reply) {
             answer(reply, done_with(serialize_mem_stats(read_mem_stats())));
         }},
        {"type",
         [](const DebugContext& context, const base::json::Value& args, ReplyTo<proto::Response>& reply) {
             auto session = focused_terminal_session(context);
             if (!session) return answer(reply, refused(no_terminal));
             std::string text = debug_text_arg(args, "text");
             // Empty or missing text is a success that types nothing, but a missing terminal is
             // refused first.
             if (!text.empty()) session->write_input(std::move(text));
             answer(reply, done());
         }},
        {"press",
         [](const DebugContext& context, const base::json::Value& args, ReplyTo<proto::Response>& reply) {
             // The keystroke is parsed before the overlay is looked up, so a malformed one is
             // reported as such even while the overlay is closed.
             auto keystroke = vela::parse_keystroke(debug_text_arg(args, "keystroke"));
             if (!keystroke) return answer(reply, refused("bad keystroke: " + keystroke.error().to_string()));
             const auto& overlay = context.side.overlay_slot();
             if (!overlay) return answer(reply, refused(overlay_not_open));
             (void)deliver_test_keystroke(window_of(overlay->window.handle), context.cx, *keystroke);
             answer(reply, done());
         }},
        {"split",
         [](const DebugContext& context, const base::json::Value& args, ReplyTo<proto::Response>& reply) {
             const proto::Axis axis = debug_axis_arg(args);
             answer(reply, change_hub(context, [axis](DebugHub& hub) { debug_split_pane(hub, axis); }));
         }},
        {"above", [](const DebugContext& context, const base::json::Value&,
                     ReplyTo<proto::Response>& reply) { put_overlay_above(context, std::move(reply)); }},
        {"mouse",
         [](const DebugContext& context, const base::json::Value& args, ReplyTo<proto::Response>& reply) {
             const auto& overlay = context.side.overlay_slot();
             if (!overlay) return answer(reply, refused(overlay_not_open));
             // From here the reply belongs to play_mouse, which answers at once for an empty event
             // list and from its task otherwise.
             play_mouse(context, overlay->window.handle, read_mouse_events(args), std::move(reply));
         }},
        {"flood", [](const DebugContext& context, const base::json::Value& args,
                     ReplyTo<proto::Response>& reply) { run_flood(context, args, std::move(reply)); }},
        {"screen", [](const DebugContext& context, const base::json::Value&,
                      ReplyTo<proto::Response>& reply) { answer(reply, screen(context)); }},
        {"window",
         [](const DebugContext& context, const base::json::Value&, ReplyTo<proto::Response>& reply) {
             auto state = describe_window_state(context);
             answer(reply, state ? done_with(std::move(*state)) : refused(overlay_not_open));
         }},
        {"outline",
         [](const DebugContext& context, const base::json::Value&, ReplyTo<proto::Response>& reply) {
             // An empty change: the Hub is made when needed and its state is answered as it
             // stands.
             answer(reply, change_hub(context, [](DebugHub&) {}));
         }},
        {"new-tab",
         [](const DebugContext& context, const base::json::Value& args, ReplyTo<proto::Response>& reply) {
             auto profile = debug_profile_arg(args);
             // Capturing by reference is fine because the change runs before change_hub returns,
             // while `profile` is still on the stack.
             answer(reply, change_hub(context, [&](DebugHub& hub) { debug_open_tab(hub, profile); }));
         }},
        {"release",
         [](const DebugContext& context, const base::json::Value&, ReplyTo<proto::Response>& reply) {
             context.side.release_display();
             answer(reply, done());
         }},
        {"windows",
         [](const DebugContext& context, const base::json::Value&, ReplyTo<proto::Response>& reply) {
             answer(reply, done_with(list_open_windows(context)));
         }},
        {"hub-start",
         [](const DebugContext& context, const base::json::Value&, ReplyTo<proto::Response>& reply) {
             answer(reply, change_hub(context, [](DebugHub& hub) { debug_restore_layout(hub); }));
         }},
        {"windowing",
         [](const DebugContext& context, const base::json::Value&, ReplyTo<proto::Response>& reply) {
             // Reads the window side alone and does not make the Hub, so it can be asked without
             // starting any terminals.
             answer(reply,
                    done_with(base::json::Object{{"windowed", context.side.display_connected()},
                                                 {"overlay", context.side.overlay_slot().has_value()}}));
         }},
        {"close-pane",
         [](const DebugContext& context, const base::json::Value&, ReplyTo<proto::Response>& reply) {
             answer(reply, change_hub(context, [](DebugHub& hub) { debug_close_focused_pane(hub); }));
         }},
        {"select-tab",
         [](const DebugContext& context, const base::json::Value& args, ReplyTo<proto::Response>& reply) {
             const std::uint64_t index = debug_index_arg(args);
             answer(reply, change_hub(context, [index](DebugHub& hub) { debug_select_tab(hub, index); }));
         }},
        {"tray-state",
         [](const DebugContext& context, const base::json::Value& args, ReplyTo<proto::Response>& reply) {
             (void)post_app_command(context.shell.commands, cmd::TrayState{debug_tray_phase_arg(args)});
             // Says that the command was handed over, not that the tray has changed: the result of
             // posting is dropped.
             answer(reply, done());
         }},
        {"close-window",
         [](const DebugContext& context, const base::json::Value& args, ReplyTo<proto::Response>& reply) {
             answer(reply, close_window(context, debug_text_arg(args, "kind")));
         }},
        {"history-stats",
         [](const DebugContext& context, const base::json::Value& args, ReplyTo<proto::Response>& reply) {
             answer(reply, scroll_history(context, args));
         }},
        {"history-scroll",
         [](const DebugContext& context, const base::json::Value& args, ReplyTo<proto::Response>& reply) {
             answer(reply, scroll_history(context, args));
         }},
    };
    return table;
}

}  // namespace

void run_debug_command(const DebugContext& context, const std::string& op, const base::json::Value& args,
                       ReplyTo<proto::Response> reply) {
    // An unknown name is answered here; for a known one the handler gets the reply by reference
    // and takes over the duty to answer it.
    const auto& table = operations();
    auto found = table.find(op);
    if (found == table.end()) return answer(reply, refused(base::format("unknown debug operation {}", op)));
    found->second(context, args, reply);
}

}  // namespace qv::shell
