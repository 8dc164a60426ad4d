#pragma once
// The kit's theme: the colours every component and view takes by role, the UI and
// monospace font families, and the base font size rem counts from. It is an app global
// with a light and a dark mode; the "system" choice follows the platform's light or dark
// appearance. A change of mode asks every open window for a new frame.
//
//   const kit::Theme theme = kit::Theme::global(cx);   // a copy, once per render
//   div().background(theme.card).border_color(theme.border).text_color(theme.muted.foreground)

#include "vela/color.h"
#include "vela/fwd.h"

#include <string>

namespace vela {
class StyleRefinement;
}  // namespace vela

namespace vela::kit {

enum class ThemeMode { light, dark };
// What the user chose: a fixed mode, or the platform's appearance.
enum class ThemeChoice { light, dark, system };

struct Theme {
    struct Pair {
        Hsla background{};
        Hsla foreground{};
    };
    struct Tab {
        Hsla foreground{};
        Pair active{};
    };
    struct TabBar {
        Hsla background{};
    };

    ThemeMode mode = ThemeMode::light;

    Hsla background{};
    Hsla foreground{};
    Hsla border{};
    Hsla card{};
    // Quiet surfaces and secondary text: muted.background, muted.foreground.
    Pair muted{};
    // The highlighted action: primary.background, primary.foreground.
    Pair primary{};
    // What lies under the pointer (the kit's hover style) and menu rows.
    Pair accent{};
    // Menus and tooltips.
    Pair popover{};
    Hsla group_box{};
    Hsla sidebar{};
    Hsla sidebar_border{};
    Hsla sidebar_foreground{};
    Hsla sidebar_accent{};
    Hsla sidebar_accent_foreground{};
    Hsla link{};
    Hsla success{};
    Hsla success_foreground{};
    Hsla warning{};
    Hsla warning_foreground{};
    Hsla danger{};
    Hsla danger_foreground{};
    // The focus ring of inputs and the caret.
    Hsla ring{};
    Hsla selection{};
    Tab tab{};
    TabBar tab_bar{};

    std::string font_family{".SystemUIFont"};
    // Resolved by the text system's alias to a concrete monospace family.
    std::string mono_font_family{"monospace"};
    // The window's base font size, which rem counts from.
    float font_size = 16;

    bool is_dark() const { return mode == ThemeMode::dark; }

    static Theme light();
    static Theme dark();
    static Theme of(ThemeMode mode) { return mode == ThemeMode::dark ? dark() : light(); }

    // The app's theme; set up (following the system) on first use.
    static const Theme& global(App& cx);
};

// Sets the theme up when it is not yet: it follows the platform's appearance.
void init(App& cx);
// Whether the theme has been set up (a window was built with the kit).
bool is_initialized(App& cx);
// Switches the theme; "system" reads the platform's appearance now. Every open window
// draws a new frame.
void set_theme(App& cx, ThemeChoice choice);
ThemeChoice theme_choice(App& cx);
// What the kit now is.
bool is_dark(App& cx);
ThemeMode theme_mode(App& cx);
// Takes the mode of the window's own appearance now (a window follows the system's
// light or dark switch).
void sync_system_appearance(Window& window, App& cx);

// The kit's hover style: the accent background under the pointer.
void hover_style(StyleRefinement& style, const Theme& theme);

}  // namespace vela::kit
