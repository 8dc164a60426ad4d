// The overlay's places in the window views: its factory, its key bindings and its agent notices.

#include "overlay/overlay_window.h"

#include "overlay/overlay_text.h"
#include "overlay/overlay_view.h"
#include "qv-agents/broker.h"
#include "qv-base/log.h"
#include "qv-term/terminal_keys.h"
#include "shell/shell_neighbours.h"
#include "tabs/hub_terminals.h"
#include "vela/kit/root.h"
#include "vela/kit/theme.h"

#include <algorithm>
#include <cstdlib>

namespace qv::shell::ui::overlay {

namespace {
constexpr std::string_view overlay_window_log_target = "qv_shell::ui::overlay";
}  // namespace

void put_overlay_window(WindowViews& views, DeskSource desk) {
    // The open overlay's view, for the agent notices.
    auto shown = std::make_shared<vela::WeakEntity<OverlayView>>();
    views.factory(WindowKind::overlay) = [shown](const WindowRequest& request, WindowCloseNotice notice,
                                                 vela::Window& window, vela::App& cx) -> vela::AnyView {
        const vela::Entity<Hub>* made = request.terminals ? request.terminals->hub() : nullptr;
        if (made == nullptr) {
            // The window side makes the terminals before it asks for the overlay.
            QV_LOG_ERROR(overlay_window_log_target, "the overlay was opened without its terminals");
            base::log_flush();
            std::abort();
        }
        vela::Entity<Hub> hub = *made;
        // The window's name, as a screen reader and the task switcher say it.
        window.set_title("Tolvane");
        // The tab requests restore the layout on first use; so does the first summon.
        hub.update(cx, [](Hub& h, vela::Context<Hub>& c) {
            h.restore_layout(c);
            h.overlay_summoned(c);
        });
        OverlayInputs inputs;
        inputs.desk = request.desk;
        if (request.desk) inputs.broker = request.desk->agent_broker();
        inputs.esc_hides = request.esc_hides;
#ifdef _WIN32
        inputs.no_tab_text = no_tab_text_for_platform();
#else
        inputs.no_tab_text = no_tab_text(request.log_file);
#endif
        vela::kit::init(cx);
        window.set_rem_size(vela::kit::Theme::global(cx).font_size);
        auto view = cx.new_entity<OverlayView>([&](vela::Context<OverlayView>& c) {
            return new_overlay_view(hub, std::move(inputs), std::move(notice), c);
        });
        *shown = view.downgrade();
        // On every change of the Hub the keyboard focus goes to its focused terminal in this
        // window, so the overlay's keys keep reaching the root after a tab or pane change.
        auto follow = cx.observe(hub, [handle = window.handle()](vela::Entity<Hub> h, vela::App& app) {
            (void)handle.update(app, [&](vela::Window& w, vela::App& a) {
                if (auto terminal = h.read(a).focused_terminal()) terminal->read(a).focus_handle().focus(w);
            });
        });
        view.update(cx, [&](OverlayView& v, vela::Context<OverlayView>&) {
            v.focus_observation = std::move(follow);
        });
        return vela::kit::new_root(window, cx, vela::AnyView(view));
    };
    // The panes are terminal views: their keys are bound with the overlay's.
    views.bind_terminal_keys = [](vela::App& cx) {
        if (auto bound = term::bind_terminal_keys(cx); !bound)
            QV_LOG_ERROR(overlay_window_log_target, "cannot bind the terminal keys: {}",
                         bound.error().to_string());
    };
    views.bind_overlay_keys = [](vela::App& cx) { overlay::bind_overlay_keys(cx); };
    // A changed agent gate shows at once: the open overlay renders again.
    views.agents_changed = [shown](vela::App& cx) {
        if (auto view = shown->upgrade())
            view->update(cx, [](OverlayView&, vela::Context<OverlayView>& c) { c.notify(); });
    };
    views.agent_questions = [desk = std::move(desk)]() -> AgentQuestions {
        std::shared_ptr<AgentDesk> made = desk ? desk() : nullptr;
        std::shared_ptr<agents::Broker> broker = made ? made->agent_broker() : nullptr;
        if (!broker) return {};
        return agent_questions_of(broker->agent_snapshot());
    };
}

AgentQuestions agent_questions_of(const proto::AgentSnapshot& snapshot) {
    AgentQuestions questions;
    for (const auto& pending : snapshot.pending)
        questions.highest_waiting_id = std::max(questions.highest_waiting_id.value_or(0), pending.id);
    questions.any_waiting = !snapshot.pending.empty();
    return questions;
}

}  // namespace qv::shell::ui::overlay
