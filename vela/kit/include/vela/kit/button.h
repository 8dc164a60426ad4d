#pragma once
// Buttons and switches. Both are built anew at every render from what the view holds and
// answer a box the caller can place like any other. Enabled ones are stops of the Tab key
// (their focus is kept by their id): Space presses the focused one, Enter a focused button,
// and the focused one draws a ring once the window shows keyboard cues.
//
//   kit::button("rebind").label("Rebind shortcuts").small().on_click(...).build(cx)
//   kit::button("estop").label("■ Stop").small().ghost().tooltip("Emergency stop").build(cx)
//   kit::switch_("sound").checked(on).on_change([](bool on, Window&, App&) { ... }).build(cx)

#include "vela/app.h"
#include "vela/div.h"
#include "vela/kit/theme.h"

#include <functional>
#include <optional>
#include <string>

namespace vela::kit {

enum class ButtonSize {
    // 1.5 rem high.
    small,
    // 2 rem high.
    medium,
};

enum class ButtonStyle {
    // A bordered button on the card colour.
    standard,
    // No border and no background until the pointer is over it (toolbars).
    ghost,
    // The highlighted action or the current choice, in the primary colours.
    primary,
    // A destructive action asked for a first time: danger text, bordered.
    danger_outline,
    // A destructive action confirmed: danger colours filled.
    danger,
};

class Button {
  public:
    explicit Button(ElementId id) : id_(std::move(id)) {}

    Button&& label(std::string label) &&;
    Button&& size(ButtonSize size) &&;
    Button&& small() && { return std::move(*this).size(ButtonSize::small); }
    Button&& style(ButtonStyle style) &&;
    Button&& ghost() && { return std::move(*this).style(ButtonStyle::ghost); }
    Button&& primary() && { return std::move(*this).style(ButtonStyle::primary); }
    Button&& danger_outline() && { return std::move(*this).style(ButtonStyle::danger_outline); }
    Button&& danger() && { return std::move(*this).style(ButtonStyle::danger); }
    // Primary when `on`, else standard (the current choice among options, which a
    // screen reader hears as selected).
    Button&& highlighted(bool on) && {
        selected_ = on;
        return std::move(*this).style(on ? ButtonStyle::primary : ButtonStyle::standard);
    }
    // Drawn dimmed; clicks do nothing.
    Button&& disabled(bool disabled = true) &&;
    // Shown after the pointer rested on the button for the tooltip delay.
    Button&& tooltip(std::string text) &&;
    Button&& on_click(ClickHandler handler) &&;

    Div build(const Theme& theme) &&;
    Div build(App& cx) && { return std::move(*this).build(Theme::global(cx)); }

  private:
    ElementId id_;
    std::string label_{};
    ButtonSize size_ = ButtonSize::medium;
    ButtonStyle style_ = ButtonStyle::standard;
    bool disabled_ = false;
    std::optional<std::string> tooltip_{};
    std::optional<bool> selected_{};
    ClickHandler on_click_{};
};

inline Button button(ElementId id) {
    return Button(std::move(id));
}

// A two-state switch: a track with a thumb at its start (off) or end (on). A click hands
// the handler the new state; the view keeps the state and draws the switch from it.
class Switch {
  public:
    using ChangeHandler = std::move_only_function<void(bool, Window&, App&)>;

    explicit Switch(ElementId id) : id_(std::move(id)) {}

    Switch&& checked(bool checked) &&;
    // What a screen reader calls the switch (the text beside it); the tooltip when none.
    Switch&& label(std::string label) &&;
    Switch&& disabled(bool disabled = true) &&;
    Switch&& tooltip(std::string text) &&;
    Switch&& on_change(ChangeHandler handler) &&;

    Div build(const Theme& theme) &&;
    Div build(App& cx) && { return std::move(*this).build(Theme::global(cx)); }

  private:
    ElementId id_;
    std::string label_{};
    bool checked_ = false;
    bool disabled_ = false;
    std::optional<std::string> tooltip_{};
    ChangeHandler on_change_{};
};

// Named with a trailing underscore: `switch` is a keyword.
inline Switch switch_(ElementId id) {
    return Switch(std::move(id));
}

// A button's name to a screen reader: its label without the symbols drawn as icons, or
// the tooltip when the label is only icons.
std::string button_name(std::string_view label, const std::optional<std::string>& tooltip);

// Gives the box (whose id is `owner`) a tooltip: it shows after the pointer rested on the
// box for the tooltip delay, and goes when the pointer leaves or presses.
Div with_tooltip(Div target, const ElementId& owner, std::string text);

}  // namespace vela::kit
