// The connectors window's drawing: the layout worked out by connectors_layout placed on
// the kit's elements, each button bound to its action through the view's weak handle.

#include "connectors/connectors_layout.h"
#include "connectors/connectors_view.h"

#include "vela/canvas.h"
#include "vela/div.h"
#include "vela/kit/button.h"
#include "vela/kit/theme.h"
#include "vela/paint.h"

namespace qv::shell::ui::connectors {

namespace {

using Cx = ConnectorsView::Cx;

// Sizes are in rems, so the window's text scales with the root font size instead of being fixed in
// pixels.
const vela::Length small_size = vela::rems(0.75f);
const vela::Length body_size = vela::rems(0.875f);
const vela::Length title_size = vela::rems(1.125f);
const vela::Length code_size = vela::rems(1.25f);

vela::Div text_line(std::string text, vela::Length size, vela::Hsla color) {
    return vela::div().text_size(size).text_color(color).child(std::move(text));
}

vela::Div muted(std::string text, const vela::kit::Theme& theme, vela::Length size = small_size) {
    return text_line(std::move(text), size, theme.muted.foreground);
}

// Approvals and pairing offers share this box and differ in the border colour. It sets no id or
// flex direction, so each caller adds its own.
vela::Div card(const vela::kit::Theme& theme, vela::Hsla border) {
    return vela::div()
        .padding(vela::rems(0.75f))
        .border(vela::px(1))
        .border_color(border)
        .rounded(vela::rems(0.375f))
        .background(theme.card);
}

// A small default button whose click runs f(view, context) as an update of the view.
template <class F>
vela::Div small_button(vela::ElementId id, std::string label, bool disabled, Cx& cx, F f) {
    // The listener hands the view to f when the click happens, so f captures only the plain values
    // it acts on and never a reference to the view. A disabled look is not the only guard:
    // request_op also refuses an operation while another is in flight.
    return vela::kit::button(std::move(id))
        .label(std::move(label))
        .small()
        .disabled(disabled)
        .on_click(cx.listener([f = std::move(f)](ConnectorsView& view, const vela::ClickEvent&, vela::Window&,
                                                 Cx& c) mutable { f(view, c); }))
        .build(cx.app());
}

// The QR code in fixed white and black, whatever the theme: a white square and one black
// square per dark module, each painted in the canvas's own coordinates.
vela::AnyElement qr_canvas(const agents::QrModules& modules) {
    // The side and the squares are worked out now and owned by the paint callback, which runs
    // later and so must not refer back to the matrix passed in. The canvas is not allowed to flex,
    // since a changed side would no longer match the squares.
    const float side = qr_canvas_side(modules.size());
    return vela::canvas([side, squares = qr_squares(modules)](vela::Bounds<float> bounds,
                                                              vela::Window& window, vela::App&) {
               // The squares count from the canvas's corner, while painting uses the position the
               // layout gave the canvas, so the origin is added to each one.
               const vela::Point<float> at = bounds.origin;
               // The white square comes first because later quads cover earlier ones. It spans the
               // whole side and so also forms the light margin around the code.
               window.paint_quad(vela::fill({at, {side, side}}, vela::hsla(0, 0, 1, 1)));
               for (const QrSquare& square : squares)
                   window.paint_quad(
                       vela::fill({{at.x + square.x, at.y + square.y}, {qr_module_px, qr_module_px}},
                                  vela::hsla(0, 0, 0, 1)));
           })
        .width(vela::px(side))
        .height(vela::px(side))
        .flex_none();
}

// These buttons are not disabled while an operation runs; a press in that time is dropped by
// request_op. Each handler keeps the state its label was drawn from, so a button reading "Turn
// remote access off" asks for Off even if the status changes before the click.
vela::Div power_row(const ConnectorsLayout& layout, Cx& cx) {
    auto row = vela::div().flex().flex_row().flex_wrap().gap(vela::rems(0.5f));
    row.child(
        small_button("power", layout.power_label, false, cx,
                     [running = layout.running](ConnectorsView& v, Cx& c) { click_power(v, running, c); }));
    // The label is set only while the hub runs, so its presence decides whether the button exists
    // at all.
    if (layout.cut_label)
        row.child(small_button("cut", *layout.cut_label, false, cx,
                               [cut = layout.cut](ConnectorsView& v, Cx& c) { click_cut(v, cut, c); }));
    return row;
}

vela::Div approvals_list(const ConnectorsLayout& layout, const vela::kit::Theme& theme, Cx& cx) {
    auto list = vela::div().flex().flex_col().gap(vela::rems(0.5f));
    for (std::size_t i = 0; i < layout.approvals.size(); ++i) {
        const ApprovalCard& a = layout.approvals[i];
        // Element ids use the position in the list, but the click handlers below carry the
        // approval's own id. If the list shifts between drawing and clicking, the answer still
        // goes to the approval that was shown.
        auto box = card(theme, theme.danger)
                       .id({"ask", i})
                       .accessible(vela::Accessible(vela::AccessRole::group, a.header))
                       .flex()
                       .flex_col()
                       .gap(vela::rems(0.25f));
        box.child(muted(a.header, theme));
        box.child(text_line(a.summary, body_size, theme.foreground).font_family("monospace"));
        if (a.phone_note)
            box.child(muted(
                "A paired phone would sign this. You are at the machine, so your answer here counts as the "
                "desk's own.",
                theme));
        // Already shortened by the layout, and absent when it would only repeat the summary above.
        if (a.evidence) box.child(muted(*a.evidence, theme));
        // Both answers go through click_answer and differ only in the flag. The two are disabled
        // together while any user operation is in flight, not just an answer to this card.
        box.child(
            vela::div()
                .flex()
                .flex_row()
                .gap(vela::rems(0.5f))
                .child(small_button({"ask-yes", i}, "Approve", layout.answer_disabled, cx,
                                    [id = a.id](ConnectorsView& v, Cx& c) { click_answer(v, id, true, c); }))
                .child(
                    small_button({"ask-no", i}, "Deny", layout.answer_disabled, cx,
                                 [id = a.id](ConnectorsView& v, Cx& c) { click_answer(v, id, false, c); })));
        list.child(std::move(box));
    }
    return list;
}

// With no channels this is an empty column that still takes its place in the window, and so its
// gap in the outer column.
vela::Div channel_list(const ConnectorsLayout& layout, const vela::kit::Theme& theme) {
    auto list = vela::div().id("channels").flex().flex_col().gap(vela::rems(0.25f));
    for (const std::string& line : layout.channel_lines)
        list.child(muted(line, theme));
    return list;
}

vela::Div device_list(const ConnectorsLayout& layout, const vela::kit::Theme& theme, Cx& cx) {
    auto list = vela::div()
                    .accessible(vela::Accessible(vela::AccessRole::list, "Paired devices and chats"))
                    .flex()
                    .flex_col()
                    .gap(vela::rems(0.25f));
    list.child(text_line("Paired devices and chats", body_size, theme.foreground));
    // Revoked rows never reach the layout, so a reply with nothing but revoked devices and chats
    // also ends here.
    if (layout.devices.empty()) list.child(muted("None yet. Nobody can reach this machine.", theme));
    for (std::size_t i = 0; i < layout.devices.size(); ++i) {
        const DeviceLine& d = layout.devices[i];
        // The revoke button takes two presses. The first only stores the id in confirm_revoke and
        // asks for a redraw, which changes the label; the second starts the operation. It stays
        // enabled while another operation runs: a first press can still arm the row, and a refused
        // second press leaves it armed.
        list.child(
            vela::div()
                .id({"dev", i})
                .accessible(vela::Accessible(vela::AccessRole::list_item, d.name))
                .flex()
                .flex_row()
                .items_center()
                .justify_between()
                .padding_x(vela::rems(0.5f))
                .padding_y(vela::rems(0.25f))
                .border_bottom(vela::px(1))
                .border_color(theme.border)
                .child(vela::div()
                           .flex()
                           .flex_col()
                           .child(text_line(d.name, body_size, theme.foreground))
                           .child(muted(d.detail, theme)))
                .child(small_button({"revoke", i}, d.revoke_label, false, cx,
                                    [id = d.id](ConnectorsView& v, Cx& c) { click_revoke(v, id, c); })));
    }
    return list;
}

// The view is needed besides the layout only for the QR matrix, which the layout reports as a mere
// flag.
vela::Div pairing_section(const ConnectorsView& view, const ConnectorsLayout& layout,
                          const vela::kit::Theme& theme, Cx& cx) {
    auto section = vela::div().flex().flex_col().gap(vela::rems(0.5f));
    section.child(text_line("Pair", body_size, theme.foreground));
    // Capturing by reference is fine for this helper because it is called only inside this
    // function. The click handler it builds outlives the call, so that one owns its kind and
    // channel.
    auto pair = [&](const char* id, const char* label, std::string kind, std::optional<std::string> channel) {
        return small_button(id, label, layout.pair_disabled, cx,
                            [kind = std::move(kind), channel = std::move(channel)](ConnectorsView& v, Cx& c) {
                                // Passed as copies, not moved, because the same handler may run
                                // for several clicks and must still hold its values the next time.
                                click_pair(v, kind, channel, c);
                            });
    };
    // The kind decides how the reply is read: "device" becomes a device offer, and anything else a
    // chat offer. The channel given here is also the name the chat card prints in its instruction,
    // so it is not just a key for the hub.
    section.child(vela::div()
                      .flex()
                      .flex_row()
                      .flex_wrap()
                      .gap(vela::rems(0.5f))
                      .child(pair("pair-device", "A phone or a browser", "device", std::nullopt))
                      .child(pair("pair-telegram", "Telegram", "chat", "telegram"))
                      .child(pair("pair-slack", "Slack", "chat", "slack")));
    // Without a live offer, or while access is cut, the section ends after the buttons.
    if (!layout.card) return section;
    const PairingCard& c = *layout.card;
    if (c.device) {
        auto box = card(theme, theme.border).id("pairing-card").flex().flex_row().gap(vela::rems(1));
        // The flag was derived from this same view, so both tests agree; the second guards the
        // dereference. Without a matrix the card still offers the code and the link.
        if (c.qr && view.qr) box.child(qr_canvas(*view.qr));
        // The column takes the width left by the fixed-size QR, and the zero minimum lets it
        // become narrower than its longest text instead of pushing the card wider.
        box.child(vela::div()
                      .flex()
                      .flex_col()
                      .flex_1()
                      .min_width(vela::px(0))
                      .gap(vela::rems(0.5f))
                      .child(muted(c.instruction, theme))
                      .child(text_line(c.code, code_size, theme.foreground)
                                 .id("pairing-code")
                                 .font_family("monospace"))
                      .child(vela::div().flex().flex_row().child(small_button(
                          "copy-link", "Copy the link", false, cx,
                          [link = c.link](ConnectorsView& v, Cx& x) { click_copy_link(v, link, x); })))
                      .child(muted(c.expiry, theme)));
        section.child(std::move(box));
    } else {
        // A chat offer has neither link nor QR: the code already includes the "/pair " prefix, so
        // the line can be sent to the bot exactly as shown.
        section.child(card(theme, theme.border)
                          .id("pairing-card")
                          .flex()
                          .flex_col()
                          .gap(vela::rems(0.25f))
                          .child(muted(c.instruction, theme))
                          .child(text_line(c.code, code_size, theme.foreground)
                                     .id("pairing-code")
                                     .font_family("monospace"))
                          .child(muted(c.expiry, theme)));
    }
    return section;
}

}  // namespace

// Draws from the view's current fields and changes none of them. Time-dependent texts, such as the
// last-seen times and the minutes left, move on only when the view is drawn again; apply_op_result
// asks for that after every finished operation, the periodic status reads included.
vela::AnyElement render_connectors_view(ConnectorsView& view, vela::Window&, Cx& cx) {
    const vela::kit::Theme theme = vela::kit::Theme::global(cx.app());
    // A clock supplied in deps takes precedence over the system clock. It is read once per draw,
    // so all times in one picture are measured from the same moment.
    const std::int64_t now = view.deps.now_seconds ? view.deps.now_seconds() : wall_clock_seconds();
    const ConnectorsLayout layout = connectors_layout(view, now);

    auto scroll = vela::div()
                      .id("connectors-scroll")
                      .accessible(vela::Accessible(vela::AccessRole::pane, "Connectors and remote access"))
                      .size_full()
                      .overflow_y_scroll()
                      .padding(vela::rems(1))
                      .flex()
                      .flex_col()
                      .gap(vela::rems(0.75f));
    scroll.child(text_line("Connectors and remote access", title_size, theme.foreground));
    scroll.child(text_line(layout.status_line, body_size, layout.cut ? theme.danger : theme.foreground)
                     .id("status-line"));
    scroll.child(power_row(layout, cx));
    // The heading goes together with the list, so nothing is shown when no approval waits; the
    // device list below instead keeps its heading and explains that it is empty.
    if (!layout.approvals.empty()) {
        scroll.child(text_line("Waiting for you", body_size, theme.foreground));
        scroll.child(approvals_list(layout, theme, cx));
    }
    scroll.child(channel_list(layout, theme));
    // The error and the notice come straight from the view, not from the layout, and are
    // independent: both lines can show at once.
    if (view.error) scroll.child(text_line(*view.error, body_size, theme.danger).id("error-line"));
    if (view.notice) scroll.child(muted(*view.notice, theme).id("notice-line"));
    scroll.child(device_list(layout, theme, cx));
    scroll.child(pairing_section(view, layout, theme, cx));
    // The background belongs to this outer box and not to the scrolling one, so it fills the
    // window and stays put while the content moves.
    return vela::div()
        .size_full()
        .background(theme.background)
        .text_color(theme.foreground)
        .child(std::move(scroll));
}

}  // namespace qv::shell::ui::connectors
