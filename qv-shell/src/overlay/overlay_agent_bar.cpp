// The overlay's agent controls and approval bar.

#include "overlay/overlay_agent_bar.h"

#include "qv-agents/broker.h"
#include "qv-agents/kit.h"
#include "vela/kit/button.h"
#include "vela/kit/menu.h"

namespace qv::shell::ui::overlay {

// Gathers what the agent gate says once per render and builds the toolbar's agent controls and the
// approval bar from it. read_agent takes a single snapshot of the broker, and the mode label, the
// stop state and the question all come from that one snapshot, so they agree within a frame. The
// render functions only read the result; clicks go back to the broker through shared pointers held
// by the handlers. Without a broker the controls are still drawn from a default snapshot, but do
// nothing.
AgentRead read_agent(const OverlayView& view, std::optional<std::string> session, vela::App& cx) {
    AgentRead read;
    if (view.broker) read.snapshot = view.broker->agent_snapshot();
    if (view.desk) read.kelda_line = view.desk->kelda_status_line();
    // The Hub's setting is the fallback; when the desk has an agent kit, the kit's own settings
    // replace it just below.
    std::uint32_t minutes = view.hub.read(cx).settings().agents.trusted_minutes;
    if (view.desk) {
        if (auto kit = view.desk->agent_kit())
            minutes = agents::agent_settings_snapshot(*kit).agents.trusted_minutes;
    }
    // session is moved into the menu input and must not be used after this line.
    read.menu = AgentModeMenuInput{std::move(session), view.broker, minutes, read.snapshot.estop};
    // Empty while nothing waits, in which case the overlay draws no bar.
    read.approval = approval_lines(read.snapshot.pending);
    return read;
}

// Returns finished elements for the caller to move into the toolbar. The handlers outlive this
// call, so they copy the menu input and the broker pointer and keep no reference to agent.
std::vector<vela::AnyElement> render_agent_controls(const AgentRead& agent, const vela::kit::Theme& theme) {
    std::vector<vela::AnyElement> items;
    items.push_back(vela::div()
                        .id("kelda-line")
                        .padding_x(vela::rems(0.5f))
                        .text_size(vela::rems(0.75f))
                        .text_color(theme.muted.foreground)
                        .child(agent.kelda_line));
    items.push_back(vela::kit::dropdown_button("agent-mode",
                                               [input = agent.menu](vela::Window&, vela::App&) {
                                                   std::vector<vela::kit::MenuItem> menu;
                                                   // agent_mode_menu makes items that call the broker
                                                   // without a test, so a missing broker has to end
                                                   // here with an empty menu.
                                                   if (!input.broker) return menu;
                                                   return agent_mode_menu(menu, input);
                                               })
                        .label("● " + agent_mode_label(agent.snapshot))
                        .small()
                        .ghost()
                        .tooltip("How much the agent may do without asking: watch, ask, trusted")
                        .build(theme));
    // A shared copy for the click handler, which keeps the broker alive as long as the button
    // exists.
    auto broker = agent.menu.broker;
    // Stop and Resume take the same place and are never shown together. Which one appears follows
    // the snapshot, so a click changes the button only with a later render.
    if (!agent.snapshot.estop) {
        items.push_back(
            vela::kit::button("agent-stop")
                .label("■ Stop")
                .small()
                .ghost()
                .tooltip("Emergency stop: no input is injected and the agent is paused  (Ctrl+Super+Esc)")
                .on_click([broker](const vela::ClickEvent&, vela::Window&, vela::App&) {
                    if (broker) broker->emergency_stop();
                })
                .build(theme));
    } else {
        items.push_back(vela::kit::button("agent-resume")
                            .label("Resume")
                            .small()
                            .tooltip("Lift the emergency stop and let the agent go on")
                            .on_click([broker](const vela::ClickEvent&, vela::Window&, vela::App&) {
                                if (broker) broker->resume_agents();
                            })
                            .build(theme));
    }
    return items;
}

// Draws the question in lines with its Yes and No buttons. The bar's colours are fixed; the theme
// reaches only the buttons.
vela::AnyElement render_approval_bar(const ApprovalLines& lines, std::shared_ptr<agents::Broker> broker,
                                     const vela::kit::Theme& theme) {
    auto column =
        vela::div()
            .id("approval-text")
            .flex_col()
            .flex_1()
            .min_width(vela::px(0))
            .child(vela::div().id("approval-headline").text_size(vela::rems(0.875f)).child(lines.headline));
    // The result of child is dropped: the call adds to column itself, which is still used further
    // down.
    if (lines.why)
        std::move(column).child(vela::div()
                                    .id("approval-why")
                                    .text_size(vela::rems(0.75f))
                                    .text_color(vela::rgb(0xF3D98A))
                                    .child(*lines.why));
    // Both buttons keep this id by value. A click therefore answers the question that was drawn,
    // even if another has moved to the front of the queue since.
    const std::uint64_t id = lines.id;
    // A question that holds an agent up is announced when it appears.
    vela::Accessible question(vela::AccessRole::group, "Agent question");
    question.live = true;
    return vela::div()
        .id("approval-bar")
        .accessible(std::move(question))
        .flex_row()
        .items_center()
        .gap(vela::rems(0.75f))
        .padding_x(vela::rems(0.75f))
        .padding_y(vela::rems(0.25f))
        .background(vela::rgb(0x5A4A10))
        .text_color(vela::rgb(0xFFFFFF))
        .child(std::move(column))
        .child(vela::kit::button("approve-yes")
                   .label("Yes  (y)")
                   .small()
                   .primary()
                   .on_click([broker, id](const vela::ClickEvent&, vela::Window&, vela::App&) {
                       // The result is dropped, as for the keys: the question may have been
                       // answered by another way before the click.
                       if (broker) (void)broker->answer_ask(id, true);
                   })
                   .build(theme))
        .child(vela::kit::button("approve-no")
                   .label("No  (n)")
                   .small()
                   .on_click([broker, id](const vela::ClickEvent&, vela::Window&, vela::App&) {
                       if (broker) (void)broker->answer_ask(id, false);
                   })
                   .build(theme));
}

}  // namespace qv::shell::ui::overlay
