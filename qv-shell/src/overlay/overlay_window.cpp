// The overlay's root view among the window views.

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
#include "windows/chained_window_views.h"

#include <algorithm>

namespace qv::shell::ui::overlay {

namespace {

class OverlayViews final : public ChainedWindowViews {
  public:
    OverlayViews(std::shared_ptr<WindowViews> rest, DeskSource desk)
        : ChainedWindowViews(std::move(rest)), desk_(std::move(desk)) {}

    base::Status available(WindowKind kind) override {
        if (kind == WindowKind::overlay) return {};
        return rest().available(kind);
    }

    vela::AnyView make_view(const WindowRequest& request, WindowCloseNotice notice, vela::Window& window,
                            vela::App& cx) override {
        if (request.kind != WindowKind::overlay)
            return rest().make_view(request, std::move(notice), window, cx);
        std::optional<vela::Entity<Hub>> hub;
        if (request.terminals) {
            if (const vela::Entity<Hub>* made = request.terminals->hub()) hub = *made;
        }
        if (!hub) {
            QV_LOG_ERROR("qv_shell::ui::overlay", "the overlay has no terminals to show");
            return rest().make_view(request, std::move(notice), window, cx);
        }
        // The window's name, as a screen reader and the task switcher say it.
        window.set_title("Tolvane");
        // The tab requests restore the layout on first use; so does the first summon.
        hub->update(cx, [](Hub& h, vela::Context<Hub>& c) {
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
            return new_overlay_view(*hub, std::move(inputs), std::move(notice), c);
        });
        view_ = view.downgrade();
        // On every change of the Hub the keyboard focus goes to its focused terminal in this
        // window, so the overlay's keys keep reaching the root after a tab or pane change.
        auto follow = cx.observe(*hub, [handle = window.handle()](vela::Entity<Hub> h, vela::App& app) {
            (void)handle.update(app, [&](vela::Window& w, vela::App& a) {
                if (auto terminal = h.read(a).focused_terminal()) terminal->read(a).focus_handle().focus(w);
            });
        });
        view.update(cx, [&](OverlayView& v, vela::Context<OverlayView>&) {
            v.focus_observation = std::move(follow);
        });
        return vela::kit::new_root(window, cx, vela::AnyView(view));
    }

    // The panes are terminal views: their keys are bound with the overlay's.
    void bind_terminal_keys(vela::App& cx) override {
        if (auto bound = term::bind_terminal_keys(cx); !bound)
            QV_LOG_ERROR("qv_shell::ui::overlay", "cannot bind the terminal keys: {}",
                         bound.error().to_string());
    }
    void bind_overlay_keys(vela::App& cx) override {
        overlay::bind_overlay_keys(cx);
    }
    // A changed agent gate shows at once: the open overlay renders again.
    void agents_changed(vela::App& cx) override {
        if (auto view = view_.upgrade())
            view->update(cx, [](OverlayView&, vela::Context<OverlayView>& c) { c.notify(); });
        rest().agents_changed(cx);
    }
    AgentQuestions agent_questions() override {
        std::shared_ptr<AgentDesk> desk = desk_ ? desk_() : nullptr;
        std::shared_ptr<agents::Broker> broker = desk ? desk->agent_broker() : nullptr;
        if (!broker) return rest().agent_questions();
        return agent_questions_of(broker->agent_snapshot());
    }

  private:
    DeskSource desk_;
    vela::WeakEntity<OverlayView> view_;
};

}  // namespace

std::shared_ptr<WindowViews> overlay_window_views(std::shared_ptr<WindowViews> rest, DeskSource desk) {
    return std::make_shared<OverlayViews>(std::move(rest), std::move(desk));
}

AgentQuestions agent_questions_of(const proto::AgentSnapshot& snapshot) {
    AgentQuestions questions;
    for (const auto& pending : snapshot.pending)
        questions.highest_waiting_id = std::max(questions.highest_waiting_id.value_or(0), pending.id);
    questions.any_waiting = !snapshot.pending.empty();
    return questions;
}

}  // namespace qv::shell::ui::overlay
