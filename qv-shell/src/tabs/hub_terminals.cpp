// The shell's terminals answered by a Hub entity made here (with the theme, layout file,
// terminal font, agent kit and child environment): tab requests, typing a dictated text
// after restoring the layout, new settings and palettes. Closing the last tab asks for
// the overlay to hide; after quit every request answers that the terminals are closed.

#include "tabs/hub_terminals.h"

#include "qv-agents/kit.h"
#include "qv-proto/desktop_helper.h"
#include "tabs/hub.h"
#include "tabs/terminal_font.h"
#include "vela/kit/theme.h"

#include <optional>

namespace qv::shell {

namespace {

constexpr std::string_view ended_text = "the terminals have been closed";

class HubTerminals final : public ShellTerminals {
  public:
    HubTerminals(vela::App& cx, HubInputs inputs, std::optional<TerminalWaits> waits) : cx_(cx) {
        HubSetup setup;
        if (waits) {
            setup.session_setup.reaper_grace = waits->reaper_grace;
            setup.close_wait = waits->close_wait;
        }
        setup.dark = vela::kit::is_dark(cx_);
        setup.layout_path = config::layout_path(inputs.dirs);
        setup.font_family = pick_terminal_font(cx_, inputs.settings.terminal.font_family, inputs.font_warmup.get());
        setup.child_env = std::move(inputs.child_env);
        if (inputs.kit) {
            setup.kit = std::move(inputs.kit);
        } else {
            setup.kit = agents::new_agent_kit(
                inputs.dirs, inputs.settings,
                proto::find_desktop_helper(inputs.program.empty() ? std::nullopt
                                                                  : std::optional(inputs.program)));
        }
        if (inputs.agent_tabs) setup.agent_tabs = std::move(inputs.agent_tabs);
        if (inputs.notify) setup.notify = std::move(inputs.notify);
        setup.settings = std::move(inputs.settings);
        hub_.emplace(cx_.new_entity<Hub>([&](vela::Context<Hub>& c) {
            Hub hub(std::move(setup));
            hub.refresh_profile_menu(true, c);
            return hub;
        }));
        // The hide runs as a command, after the Hub's own update.
        hide_requests_ = cx_.subscribe<HubEvent>(
            *hub_,
            [commands = std::move(inputs.commands)](vela::Entity<Hub>, const HubEvent& event, vela::App&) {
                if (event == HubEvent::LastTabClosed) (void)post_app_command(commands, cmd::HideOverlay{});
            });
    }

    proto::Response terminal_request(const proto::Request& request) override {
        if (!hub_) return proto::Response{false, std::string(ended_text), {}};
        return hub_->update(
            cx_, [&](Hub& hub, vela::Context<Hub>& cx) { return hub.answer_tab_request(request, cx); });
    }
    TypeResult type_into_terminal(const std::string& text, bool enter) override {
        if (!hub_) return std::unexpected(std::string(ended_text));
        auto where = hub_->update(cx_, [&](Hub& hub, vela::Context<Hub>& cx) {
            hub.restore_layout(cx);
            return hub.terminal_paste(text, enter, cx);
        });
        if (!where) return std::unexpected(std::string("no terminal to paste into"));
        return *where;
    }
    void apply_terminal_settings(const config::Settings& settings) override {
        if (!hub_) return;
        hub_->update(cx_,
                     [&](Hub& hub, vela::Context<Hub>& cx) { hub.apply_terminal_settings(settings, cx); });
    }
    void apply_palette(bool dark) override {
        if (!hub_) return;
        hub_->update(cx_, [&](Hub& hub, vela::Context<Hub>& cx) { hub.apply_palette(dark, cx); });
    }
    // The end of the terminals at quit. The Hub (and with it every view) goes here, in the
    // quit step, rather than in the app's teardown after it.
    void close_all_terminals() override {
        if (!hub_) return;
        hub_->read(cx_).close_all_terminals(cx_);
        hide_requests_.reset();
        hub_.reset();
    }
    const vela::Entity<Hub>* hub() const override { return hub_ ? &*hub_ : nullptr; }

    TerminalCounts terminal_counts() override {
        if (!hub_) return {};
        const Hub& hub = hub_->read(cx_);
        return {hub.tabs().size(), hub.count_all_panes()};
    }

  private:
    vela::App& cx_;
    std::optional<vela::Entity<Hub>> hub_;
    vela::Subscription hide_requests_;
};

}  // namespace

std::shared_ptr<ShellTerminals> hub_terminals(vela::App& cx, HubInputs inputs,
                                              std::optional<TerminalWaits> waits) {
    return std::make_shared<HubTerminals>(cx, std::move(inputs), waits);
}

}  // namespace qv::shell
