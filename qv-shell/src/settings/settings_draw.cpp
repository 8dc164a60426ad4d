// The settings window drawn with the kit: the frame (page list, scrolling page panel,
// header, import card, notice) and the pieces every page is made of. It lays out the
// model of settings_model and decides nothing; the theme is read once per render.

#include "settings/settings_draw.h"

#include "settings/settings_model.h"

#include "vela/div.h"
#include "vela/kit/button.h"
#include "vela/kit/theme.h"

namespace qv::shell {

namespace {

using vela::Div;
using vela::div;
using vela::px;
using vela::rems;
using Theme = vela::kit::Theme;

// Weight shared by the headlines, the section and card titles and the selected page entry; change
// it here and they stay alike.
constexpr float semibold = 600;

// Colours the status dot and the badge background. The muted role takes the background half of the
// theme's muted pair, while muted_foreground takes its text half.
vela::Hsla role_colour(UiRole role, const Theme& theme) {
    switch (role) {
        case UiRole::muted_foreground:
            return theme.muted.foreground;
        case UiRole::success:
            return theme.success;
        case UiRole::warning:
            return theme.warning;
        case UiRole::danger:
            return theme.danger;
        case UiRole::muted:
            return theme.muted.background;
    }
    // The switch has no default label, so a role without a case of its own ends here and gets the
    // ordinary text colour.
    return theme.foreground;
}

// The text colour on a badge of the role.
vela::Hsla role_foreground(UiRole role, const Theme& theme) {
    switch (role) {
        case UiRole::success:
            return theme.success_foreground;
        case UiRole::warning:
            return theme.warning_foreground;
        case UiRole::danger:
            return theme.danger_foreground;
        case UiRole::muted:
        case UiRole::muted_foreground:
            return theme.muted.foreground;
    }
    return theme.foreground;
}

// Sizes are multiples of the window's rem, so they scale with it: with a 16 px rem, 0.875 gives 14
// px and 0.75 gives 12 px. The Div comes back by value, which lets the caller chain a colour,
// weight or font onto it.
Div text_block(std::string text, float size_rem) {
    return div().text_size(rems(size_rem)).child(std::move(text));
}

// The click handler takes its own copy of the action. The UiButton belongs to the frame model, a
// local of render_settings_view that is gone by the time anyone clicks, so a reference to it would
// dangle.
Div draw_button(const UiButton& b, const Theme& theme) {
    return vela::kit::button(b.id)
        .label(b.label)
        .small()
        .highlighted(b.highlighted)
        .disabled(!b.enabled)
        .on_click([action = b.on_click](const vela::ClickEvent&, vela::Window&, vela::App& cx) {
            // A button without an action is still drawn; clicking it does nothing.
            if (action) action(cx);
        })
        .build(theme);
}

// Draws one frame model during one render. Control passes from frame to block, section and item,
// then to the method for that kind of item, and a row ends in control. It holds only references,
// one of them to a local theme, so no event handler may capture a Drawer or its members by
// reference; handlers copy what they need.
struct Drawer {
    // Needed only by control, for the two text inputs that the view owns.
    const SettingsView& view;
    const Theme& theme;

    // `label` is the row's: what a screen reader calls the control.
    vela::AnyElement control(const UiControl& c, const std::string& label) const {
        // The alternatives are tried in turn, and each match returns at once. A button brings its
        // own label, so the row's label is not used for it.
        if (auto* b = std::get_if<UiButton>(&c)) return draw_button(*b, theme);
        if (auto* s = std::get_if<UiSwitch>(&c))
            return vela::kit::switch_(s->id)
                .label(label)
                .checked(s->on)
                .on_change([change = s->on_change](bool on, vela::Window&, vela::App& cx) {
                    // The callback receives the new state. The drawn state is set from the model
                    // at each render, so the change has to reach the model to be seen in the next
                    // one.
                    if (change) change(on, cx);
                })
                .build(theme);
        if (auto* o = std::get_if<UiOptions>(&c)) {
            // The group carries the row's label because each option button speaks only its own.
            // Wrapping matters since row caps the control at 330 px: options that do not fit on
            // one line go on to the next, still aligned to the right.
            Div row = div()
                          .accessible(vela::Accessible(vela::AccessRole::group, label))
                          .flex_row()
                          .flex_wrap()
                          .justify_end()
                          .gap(rems(0.25f));
            for (const UiButton& b : o->buttons)
                row.child(draw_button(b, theme));
            return row;
        }
        // Only an input can be left here. If UiControl gains another alternative, it needs a
        // branch above this line, or std::get throws std::bad_variant_access.
        const auto& input = std::get<UiInput>(c);
        // Any field other than language gets the vocabulary input, so a third field needs its own
        // case here. The inputs are entities held by the view, not built here, so they outlive the
        // elements of a single render.
        const auto& entity =
            input.field == SettingsView::Field::language ? view.language_input : view.vocabulary_input;
        return div().width(px(input.width_px)).child(vela::AnyView(entity));
    }

    // The text side takes the spare width and the control side keeps its own, up to 330 px. The
    // row's label is used twice: as visible text and as the accessible name handed to control.
    Div row(const UiRow& r) const {
        // The zero minimum width lets this column become narrower than its content. Without it,
        // flex layout would hold the column at its content's minimum width, and a long unbroken
        // word could push the control out of the row.
        Div text = div().flex_col().flex_1().min_width(px(0)).gap(rems(0.25f));
        text.child(text_block(r.label, 0.875f));
        // Builder calls change the Div in place, so an optional part can be added in a statement
        // of its own with the result dropped. The other methods use the same pattern.
        if (r.hint) text.child(text_block(*r.hint, 0.75f).text_color(theme.muted.foreground));
        return div()
            .flex_row()
            .width_full()
            .padding_y(rems(0.75f))
            .padding_x(rems(1))
            .items_center()
            .justify_between()
            .gap(rems(1))
            .child(std::move(text))
            .child(div().flex_none().max_width(px(330)).child(control(r.control, r.label)));
    }

    Div note(const std::string& text) const {
        return div()
            .width_full()
            .padding_y(rems(0.75f))
            .padding_x(rems(1))
            .text_size(rems(0.75f))
            .text_color(theme.muted.foreground)
            .child(text);
    }

    // The caption column is fixed at 150 px so that the values of successive facts start at the
    // same place. The value side may shrink below its content's width, which matters for long
    // unbroken text such as a path.
    Div fact(const UiFact& f) const {
        return div()
            .flex_row()
            .width_full()
            .padding_y(rems(0.5f))
            .padding_x(rems(1))
            .gap(rems(1))
            .text_size(rems(0.75f))
            .child(div().width(px(150)).flex_none().text_color(theme.muted.foreground).child(f.caption))
            .child(div().flex_1().min_width(px(0)).font_family(theme.mono_font_family).child(f.value));
    }

    Div warning_line(const std::string& text) const {
        return div()
            .width_full()
            .padding_x(rems(1))
            .padding_y(rems(0.5f))
            .text_size(rems(0.75f))
            .text_color(theme.warning)
            .child(text);
    }

    Div shortcut(const UiShortcutRow& s) const {
        // Background and text colour come from the same role through two functions, so a role's
        // cases in both belong together: success pairs theme.success with
        // theme.success_foreground.
        Div badge = div()
                        .padding_y(px(1))
                        .padding_x(rems(0.5f))
                        .rounded(rems(0.375f))
                        .text_size(rems(0.75f))
                        .background(role_colour(s.badge, theme))
                        .text_color(role_foreground(s.badge, theme))
                        .child(s.state);
        Div line = div()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .gap(rems(0.75f))
                       .child(text_block(s.action, 0.875f))
                       .child(div()
                                  .flex_row()
                                  .items_center()
                                  .gap(rems(0.5f))
                                  .child(text_block(s.trigger, 0.875f).font_family(theme.mono_font_family))
                                  .child(std::move(badge)));
        Div out = div()
                      .flex_col()
                      .width_full()
                      .padding_y(rems(0.75f))
                      .padding_x(rems(1))
                      .gap(rems(0.25f))
                      .child(std::move(line));
        if (s.detail) out.child(text_block(*s.detail, 0.75f).text_color(theme.muted.foreground));
        return out;
    }

    Div status_card(const UiStatusCard& c) const {
        Div head =
            div()
                .flex_row()
                .items_center()
                .gap(rems(0.5f))
                .child(div().width(px(8)).height(px(8)).rounded_full().background(role_colour(c.dot, theme)))
                .child(text_block(c.headline, 0.875f).font_weight(semibold));
        Div left = div()
                       .flex_col()
                       .flex_1()
                       .min_width(px(0))
                       .gap(rems(0.25f))
                       .child(std::move(head))
                       .child(text_block(c.hint, 0.75f).text_color(theme.muted.foreground));
        Div buttons = div().flex_row().flex_none().gap(rems(0.5f));
        // The fix button is optional and goes in first, so the check button stays at the right end
        // whether or not there is a fix.
        if (c.fix) buttons.child(draw_button(*c.fix, theme));
        buttons.child(draw_button(c.check, theme));
        return div()
            .flex_row()
            .width_full()
            .padding_y(rems(0.75f))
            .padding_x(rems(1))
            .gap(rems(1))
            .items_center()
            .justify_between()
            .child(std::move(left))
            .child(std::move(buttons));
    }

    Div fix_panel(const UiFixPanel& p) const {
        Div out = div()
                      .flex_col()
                      .width_full()
                      .padding_y(rems(0.75f))
                      .padding_x(rems(1))
                      .gap(rems(0.5f))
                      .child(text_block(p.steps, 0.875f));
        // The copy button sits inside the command's line, so a panel without a command shows only
        // its steps, even if a copy button is set.
        if (p.command) {
            Div line = div().flex_row().items_center().gap(rems(0.5f));
            line.child(text_block(*p.command, 0.875f)
                           .font_family(theme.mono_font_family)
                           .background(theme.muted.background)
                           .rounded(rems(0.375f))
                           .padding_y(rems(0.25f))
                           .padding_x(rems(0.5f)));
            if (p.copy) line.child(draw_button(*p.copy, theme));
            out.child(std::move(line));
        }
        return out;
    }

    // The star's 16 px column is kept when there is no star, with an empty string in it, so the
    // names of starred and other models line up. A failure is added below the details and does not
    // replace them.
    Div model_row(const UiModelRow& m) const {
        Div info = div()
                       .flex_col()
                       .flex_1()
                       .min_width(px(0))
                       .gap(rems(0.25f))
                       .child(text_block(m.name, 0.875f))
                       .child(text_block(m.details, 0.75f).text_color(theme.muted.foreground));
        if (m.failure) info.child(text_block(*m.failure, 0.75f).text_color(theme.danger));
        return div()
            .flex_row()
            .width_full()
            .padding_y(rems(0.75f))
            .padding_x(rems(1))
            .items_center()
            .gap(rems(0.75f))
            .child(div().width(px(16)).flex_none().text_color(theme.warning).child(m.star ? "★" : ""))
            .child(std::move(info))
            .child(div().flex_none().child(draw_button(m.button, theme)));
    }

    // Chooses the drawing method by the item's type. The explicit Div return type gives every
    // branch the same result, which std::visit requires.
    Div item(const UiItem& it) const {
        return std::visit(
            [&](const auto& x) -> Div {
                using T = std::decay_t<decltype(x)>;
                // The tests must be "if constexpr": with a plain if, every branch would have to
                // compile for every type. The last else is untested and takes the model row, so a
                // new alternative needs a branch before it; otherwise it is passed to model_row
                // and fails to compile unless it converts to UiModelRow.
                if constexpr (std::is_same_v<T, UiRow>)
                    return row(x);
                else if constexpr (std::is_same_v<T, UiNote>)
                    return note(x.text);
                else if constexpr (std::is_same_v<T, UiFact>)
                    return fact(x);
                else if constexpr (std::is_same_v<T, UiWarningLine>)
                    return warning_line(x.text);
                else if constexpr (std::is_same_v<T, UiShortcutRow>)
                    return shortcut(x);
                else if constexpr (std::is_same_v<T, UiStatusCard>)
                    return status_card(x);
                else if constexpr (std::is_same_v<T, UiFixPanel>)
                    return fix_panel(x);
                else if constexpr (std::is_same_v<T, UiMonoLine>)
                    return note(x.text).font_family(theme.mono_font_family);
                else
                    return model_row(x);
            },
            it);
    }

    // Draws the optional title above a bordered card that holds the items. The title also names
    // the accessible group, so a section without one is not marked as a group.
    Div section(const UiSection& s) const {
        Div out = div().flex_col().width_full().gap(rems(0.5f));
        if (s.title) out.accessible(vela::Accessible(vela::AccessRole::group, *s.title));
        if (s.title) {
            Div header = div()
                             .flex_col()
                             .padding_x(rems(0.25f))
                             .child(text_block(*s.title, 0.875f).font_weight(semibold));
            // The description belongs to the header, so it is shown only when the section has a
            // title.
            if (s.description)
                header.child(text_block(*s.description, 0.75f).text_color(theme.muted.foreground));
            out.child(std::move(header));
        }
        // The items are square-cornered and fill the card's width; clipping the overflow keeps
        // them inside the rounded corners.
        Div card = div()
                       .flex_col()
                       .width_full()
                       .border(px(1))
                       .border_color(theme.border)
                       .rounded(rems(0.5f))
                       .overflow_hidden()
                       .background(theme.card);
        for (std::size_t i = 0; i < s.items.size(); ++i) {
            Div piece = item(s.items[i]);
            // Lines go between items, not around them: with three items, the second and third get
            // a top border, while the first lies against the card's own edge. This works for every
            // kind of item because each comes back as a Div that can still be styled.
            if (i > 0) piece.border_top(px(1)).border_color(theme.border);
            card.child(std::move(piece));
        }
        return out.child(std::move(card));
    }

    // A block is either a section or a failure box. The std::get at the end relies on there being
    // no third kind.
    Div block(const UiBlock& b) const {
        if (auto* s = std::get_if<UiSection>(&b)) return section(*s);
        return div()
            .width_full()
            .padding(rems(0.75f))
            .rounded(rems(0.375f))
            .background(theme.danger)
            .text_color(theme.danger_foreground)
            .text_size(rems(0.875f))
            .child(std::get<UiFailureBox>(b).text);
    }

    Div import_card(const UiImportCard& c) const {
        Div buttons = div().flex_row().flex_wrap().gap(rems(0.5f));
        for (const UiButton& b : c.buttons)
            buttons.child(draw_button(b, theme));
        return div()
            .id("import-card")
            .flex_col()
            .width_full()
            .padding(rems(1))
            .gap(rems(0.5f))
            .border(px(1))
            .border_color(theme.primary.background)
            .rounded(rems(0.5f))
            .background(theme.group_box)
            .child(text_block(c.title, 0.875f).font_weight(semibold))
            .child(text_block(c.body, 0.75f).text_color(theme.muted.foreground))
            .child(std::move(buttons));
    }

    Div page_item(const UiPageItem& p) const {
        Div out = div()
                      .id(p.id)
                      .accessible([&] {
                          // The selected flag is a field and not a constructor argument, so a
                          // small lambda builds the value within the chain. It tells a screen
                          // reader what the highlight below shows on screen.
                          vela::Accessible a(vela::AccessRole::tab_item);
                          a.selected = p.selected;
                          return a;
                      }())
                      .width_full()
                      .padding_y(rems(0.5f))
                      .padding_x(rems(0.75f))
                      .rounded(rems(0.375f))
                      .text_size(rems(0.875f))
                      .cursor_pointer()
                      .on_click([action = p.on_click](const vela::ClickEvent&, vela::Window&, vela::App& cx) {
                          if (action) action(cx);
                      })
                      .child(p.label);
        // Only unselected entries get a hover style, so the selected one keeps its highlight under
        // the pointer.
        if (p.selected) {
            out.background(theme.sidebar_accent)
                .text_color(theme.sidebar_accent_foreground)
                .font_weight(semibold);
        } else {
            // The hover callback holds its own copy, because the theme referred to here lives only
            // until render_settings_view returns.
            Theme copy = theme;
            out.text_color(theme.sidebar_foreground).hover([copy](vela::StyleRefinement& s) {
                vela::kit::hover_style(s, copy);
            });
        }
        return out;
    }

    // Puts a fixed page list beside a panel that takes the remaining width. In a 1000 px window
    // about 800 px remain beside the 190 px list, so the column stops at its 720 px limit; in an
    // 800 px window about 600 px remain and the column fills them.
    Div frame(const UiFrame& f) const {
        Div list = div()
                       .id("settings-pages")
                       .accessible(vela::Accessible(vela::AccessRole::tab, "Settings pages"))
                       .flex_col()
                       .width(px(190))
                       .height_full()
                       .flex_none()
                       .padding(rems(0.75f))
                       .gap(rems(0.25f))
                       .background(theme.sidebar)
                       .border_right(px(1))
                       .border_color(theme.sidebar_border);
        list.child(
            div()
                .flex_col()
                .padding_top(rems(0.5f))
                .padding_right(rems(0.75f))
                .padding_bottom(rems(0.75f))
                .padding_left(rems(0.75f))
                .child(div().font_weight(semibold).text_color(theme.sidebar_foreground).child("Tolvane"))
                .child(text_block("Settings", 0.75f).text_color(theme.muted.foreground)));
        for (const UiPageItem& p : f.pages)
            list.child(page_item(p));

        // The column must not shrink: as a flex child of the panel it would otherwise be squeezed
        // towards the panel's height, and a long page would not overflow and scroll as a whole.
        Div column = div()
                         .id("settings-column")
                         .flex_col()
                         .flex_none()
                         .width_full()
                         .max_width(px(720))
                         .padding_y(rems(1.25f))
                         .padding_x(rems(1.5f))
                         .gap(rems(1));
        column.child(div()
                         .flex_col()
                         .gap(rems(0.25f))
                         .child(text_block(f.name, 1.25f).font_weight(semibold))
                         .child(text_block(f.description, 0.875f).text_color(theme.muted.foreground)));
        // The import card and the notice come between the page's header and its body, on whichever
        // page is open, so they are at the top before any scrolling.
        if (f.import_card) column.child(import_card(*f.import_card));
        if (f.notice)
            column.child(div()
                             .id("settings-notice")
                             .width_full()
                             .text_size(rems(0.75f))
                             .text_color(theme.muted.foreground)
                             .child(*f.notice));
        for (const UiBlock& b : f.body)
            column.child(block(b));

        // The page number is part of the id, so the panels of two pages count as different
        // elements and nothing kept under that id carries over from one to the other. Only this
        // panel scrolls; the page list stays in place.
        Div panel = div()
                        .id(vela::ElementId("settings-page", static_cast<std::uint64_t>(f.page)))
                        .accessible(vela::Accessible(vela::AccessRole::pane, f.name))
                        .flex_col()
                        .flex_1()
                        .min_width(px(0))
                        .height_full()
                        .overflow_y_scroll()
                        .child(std::move(column));
        // Sets the default text colour for the window. Row labels and other text blocks without a
        // colour of their own depend on it.
        return div()
            .id("settings-root")
            .flex_row()
            .size_full()
            .background(theme.background)
            .text_color(theme.foreground)
            .child(std::move(list))
            .child(std::move(panel));
    }
};

}  // namespace

vela::AnyElement render_settings_view(SettingsView& view, vela::Window&, SettingsView::Cx& cx) {
    // Taken by value, so the whole frame is drawn with one theme, even though cx is used again to
    // build the model.
    const Theme theme = Theme::global(cx.app());
    // The model gets a weak handle to the view, so callbacks built from it need not keep the view
    // alive.
    UiFrame frame = settings_frame_model(view, cx.weak_entity(), cx.app().now());
    // The Drawer is a temporary over two objects that outlive this call's drawing. The returned
    // elements may outlast both the theme and the frame, which is why the handlers above copy
    // their actions.
    return Drawer{view, theme}.frame(frame);
}

vela::AnyElement SettingsView::render(vela::Window& window, Cx& cx) {
    return render_settings_view(*this, window, cx);
}

}  // namespace qv::shell
