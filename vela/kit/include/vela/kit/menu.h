#pragma once
// Drop-down buttons and context menus. Their menus are built when they open (the builder
// runs at every opening) and drawn in the window's top layer (top_layer.h), so the root
// view of the window must be the kit's.
//
//   kit::dropdown_button("profiles", [&](Window&, App&) { return profile_items(); })
//       .label("▾").small().ghost().tooltip("New tab with a profile").build(cx)
//   kit::context_menu(div().id("terminal")..., [&](Window&, App&) { return terminal_items(); })

#include "vela/kit/button.h"
#include "vela/kit/top_layer.h"

namespace vela::kit {

// A button that opens its menu under itself.
class DropdownButton {
  public:
    DropdownButton(ElementId id, MenuBuilder items) : button_(std::move(id)), items_(std::move(items)) {}

    DropdownButton&& label(std::string label) && {
        std::move(button_).label(std::move(label));
        return std::move(*this);
    }
    DropdownButton&& small() && {
        std::move(button_).small();
        return std::move(*this);
    }
    DropdownButton&& style(ButtonStyle style) && {
        std::move(button_).style(style);
        return std::move(*this);
    }
    DropdownButton&& ghost() && { return std::move(*this).style(ButtonStyle::ghost); }
    DropdownButton&& disabled(bool disabled = true) && {
        std::move(button_).disabled(disabled);
        return std::move(*this);
    }
    DropdownButton&& tooltip(std::string text) && {
        std::move(button_).tooltip(std::move(text));
        return std::move(*this);
    }

    Div build(const Theme& theme) &&;
    Div build(App& cx) && { return std::move(*this).build(Theme::global(cx)); }

  private:
    Button button_;
    MenuBuilder items_;
};

inline DropdownButton dropdown_button(ElementId id, MenuBuilder items) {
    return DropdownButton(std::move(id), std::move(items));
}

// The box opens the menu at the pointer when the right button is pressed on it.
Div context_menu(Div target, MenuBuilder items);

}  // namespace vela::kit
