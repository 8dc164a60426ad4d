// The Control arm of the command handler: each control request that reached the UI thread,
// answered exactly once.

#include "common/control_reply.h"
#include "qv-base/format.h"
#include "qv-config/trigger.h"
#include "shell/shell.h"
#include "shell/shell_status.h"
#include "shell/status_board.h"

#include <variant>

namespace qv::shell {

// Tests a control request against one alternative after another and passes the work to the
// windows, the dictation service or the agent desk. A match returns at once, and what no test has
// claimed goes to the agent desk at the end. Work that finishes on the spot is answered here,
// while a call that is handed the reply takes over the duty to answer. Named actions go through
// run_action, and the text functions below word shell state for the settings view.
void Shell::handle_control(ControlCall call) {
    // Only the reply is moved out; request stays a reference into call, a by-value parameter that
    // lives until the handler returns.
    ReplyTo<proto::Response> reply = std::move(call.reply);
    const proto::Request& request = call.request;
    // Holds reply by reference, so it must not be called once reply has been moved away, as the
    // debug branch does. A failed send is ignored and changes nothing in the handling.
    auto answer = [&](proto::Response response) { (void)reply.send(std::move(response)); };

    if (std::holds_alternative<proto::Request::Ping>(request)) return answer(done());
    if (std::holds_alternative<proto::Request::Summon>(request)) return windows->summon_overlay(reply);
    if (const auto* action = std::get_if<proto::Request::Action>(&request))
        return run_action(action->action, reply);
    if (const auto* overlay = std::get_if<proto::Request::Overlay>(&request)) {
        switch (overlay->op) {
            case proto::OverlayOp::show:
                return windows->summon_overlay(reply);
            case proto::OverlayOp::hide:
                windows->hide_overlay();
                return answer(done());
            case proto::OverlayOp::toggle:
                return windows->toggle_overlay(reply);
        }
    }
    if (std::holds_alternative<proto::Request::DictationToggle>(request))
        return dictation_press(PressKind::Toggle, dictation::DictationTarget::Anywhere, reply);
    if (std::holds_alternative<proto::Request::DictationStart>(request))
        return dictation_press(PressKind::Start, dictation::DictationTarget::Anywhere, reply);
    if (std::holds_alternative<proto::Request::DictationStop>(request)) {
        auto stopped = dictation->stop_any_recording();  // the transcript is not awaited
        return answer(stopped ? done() : refused(stopped.error().message));
    }
    if (const auto* window = std::get_if<proto::Request::Window>(&request)) {
        if (window->kind == "history") {
            windows->show_window(WindowKind::history);
        } else if (window->kind == "settings") {
            windows->show_window(WindowKind::settings);
        } else if (window->kind == "connectors") {
            windows->show_window(WindowKind::connectors);
        } else {
            // Kinds are compared exactly, so "History" lands here too. Returning now keeps the
            // done() below from going out as a second answer.
            return answer(
                refused(base::format("no window {}; use history, settings or connectors", window->kind)));
        }
        return answer(done());
    }
    if (std::holds_alternative<proto::Request::AgentGate>(request) ||
        std::holds_alternative<proto::Request::AgentMode>(request) ||
        std::holds_alternative<proto::Request::AgentAnswer>(request) ||
        std::holds_alternative<proto::Request::AgentStop>(request) ||
        std::holds_alternative<proto::Request::AgentResume>(request) ||
        std::holds_alternative<proto::Request::AgentStatus>(request)) {
        auto response = agent_desk->handle_agent_control(request);
        return answer(response ? std::move(*response) : refused("not an agent request"));
    }
    if (std::holds_alternative<proto::Request::TerminalPaste>(request) ||
        std::holds_alternative<proto::Request::TabList>(request) ||
        std::holds_alternative<proto::Request::TabOpen>(request) ||
        std::holds_alternative<proto::Request::TabRead>(request)) {
        return answer(windows->terminal_request(request));
    }
    if (const auto* send = std::get_if<proto::Request::TabSend>(&request)) {
        // The terminal goes first: the agent desk commits the text only if the response is ok, and
        // ok is read before sent is moved into the answer.
        proto::Response sent = windows->terminal_request(request);
        // The text is in the tab whether or not anyone still waits for the answer.
        if (sent.ok) agent_desk->commit_tab_send(send->tab, send->text, send->enter);
        return answer(std::move(sent));
    }
    if (std::holds_alternative<proto::Request::Status>(request)) {
        // The next asker may be answered from the facts this turn ends with; the waking
        // of a connection that is answered from them is read by nobody.
        if (status_board) status_board->want();
        // Tested after want(), so a caller that has left still registers its interest, but no
        // report is built for it.
        if (reply.is_disconnected()) return;
        return answer(done_with(status_report(*this)));
    }
    if (std::holds_alternative<proto::Request::Quit>(request)) {
        // Answered before the quit command is posted, so the answer does not depend on what
        // handling that command tears down.
        answer(done());
        (void)post_app_command(commands, cmd::Quit{});
        return;
    }
    if (std::holds_alternative<proto::Request::Debug>(request)) {
        if (!(settings.general.debug_control || debug))
            return answer(refused("debug commands are off (start the app with QV_DEBUG=1)"));
        const auto& debug_request = std::get<proto::Request::Debug>(request);
        return windows->run_debug_command(debug_request.op, debug_request.args, std::move(reply));
    }
    // The hub requests.
    auto response = agent_desk->handle_agent_control(request);
    // An empty response becomes a refusal, so a request the desk does not take still gets an
    // answer.
    answer(response ? std::move(*response) : refused("not a hub request"));
}

// An empty reply means nobody waits for the outcome. The dictate actions are all toggle presses
// and differ only in their target.
void Shell::run_action(config::Action action, std::optional<ReplyTo<proto::Response>> reply) {
    switch (action) {
        case config::Action::dictate:
            return dictation_press(PressKind::Toggle, dictation::DictationTarget::Anywhere, std::move(reply));
        case config::Action::overlay:
            return windows->toggle_overlay(std::move(reply));
        case config::Action::dictate_to_terminal:
            return dictation_press(PressKind::Toggle, dictation::DictationTarget::Terminal, std::move(reply));
        case config::Action::dictate_and_send:
            return dictation_press(PressKind::Toggle, dictation::DictationTarget::TerminalAndEnter,
                                   std::move(reply));
        case config::Action::agent_stop:
            agent_desk->emergency_stop();
            // The snapshot is taken after the stop, so the answer shows the agents as the stop
            // left them.
            if (reply) reply->send(done_with(agent_desk->agent_snapshot()));
            return;
    }
}

// An existing tray wins over tray_off; "failed" is what remains, no tray although it was not
// switched off.
std::string_view tray_state_text(const Shell& shell) {
    if (shell.tray) return "running";
    if (shell.tray_off) return "off";
    return "failed";
}

// Keeps the order of shell.shortcuts and filters nothing, so a shortcut that did not register is
// listed with its state and detail.
std::vector<proto::ShortcutStatus> shortcut_statuses(const Shell& shell) {
    std::vector<proto::ShortcutStatus> statuses;
    for (const ShortcutReport& report : shell.shortcuts) {
        statuses.push_back(
            proto::ShortcutStatus{report.action, config::format_trigger_for_windows(report.trigger),
                                  std::string(shortcut_state_text(report.state)), report.detail});
    }
    return statuses;
}

std::string_view window_backend_text(const Shell& shell) {
#ifdef _WIN32
    return shell.headless ? "headless" : "win32";
#else
    (void)shell;
    return "headless";
#endif
}

}  // namespace qv::shell
