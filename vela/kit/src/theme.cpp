// The kit's light and dark themes and the app's choice between them.

#include "vela/kit/theme.h"

#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/styled.h"

namespace vela::kit {
namespace {

// Keeps one active theme and the user's choice as a global of the app. The first access through
// state creates it from the system's appearance, so no call order is required. Changes of mode
// pass through adopt, which swaps the whole theme and refreshes the windows only when the mode
// differs. Readers get the theme or parts of it from the same global.
struct ThemeGlobal {
    Theme theme;
    ThemeChoice choice = ThemeChoice::system;
};

// Anything other than dark counts as light, so the result is always one of the two modes that have
// colours.
ThemeMode mode_of(WindowAppearance appearance) {
    return appearance == WindowAppearance::dark ? ThemeMode::dark : ThemeMode::light;
}

// The returned reference points into the global, so writing through it changes the app's state
// directly.
ThemeGlobal& state(App& cx) {
    if (!cx.has_global<ThemeGlobal>())
        cx.set_global(ThemeGlobal{Theme::of(mode_of(cx.window_appearance())), ThemeChoice::system});
    return cx.global<ThemeGlobal>();
}

void adopt(App& cx, ThemeMode mode) {
    ThemeGlobal& g = state(cx);
    // Skips the rebuild and the repaint of the windows when the mode is already active. choice is
    // not touched here; set_theme records it.
    if (g.theme.mode == mode) return;
    g.theme = Theme::of(mode);
    cx.refresh_windows();
}

}  // namespace

// Fields not assigned here, such as font_family, keep the defaults of Theme. dark assigns the same
// fields, so a colour added to one belongs in the other.
Theme Theme::light() {
    Theme t;
    t.mode = ThemeMode::light;
    t.background = rgb(0xFFFFFF);
    t.foreground = rgb(0x1C1F24);
    t.border = rgb(0xDDE0E5);
    t.card = rgb(0xFFFFFF);
    // The pairs list the background first, then the foreground.
    t.muted = {rgb(0xF2F3F5), rgb(0x6B7280)};
    t.primary = {rgb(0x2563EB), rgb(0xFFFFFF)};
    t.accent = {rgb(0xEBEDF0), rgb(0x1C1F24)};
    t.popover = {rgb(0xFFFFFF), rgb(0x1C1F24)};
    t.group_box = rgb(0xF7F8FA);
    t.sidebar = rgb(0xF7F8FA);
    t.sidebar_border = rgb(0xE3E5E9);
    t.sidebar_foreground = rgb(0x30343B);
    t.sidebar_accent = rgb(0xE6E8EC);
    t.sidebar_accent_foreground = rgb(0x111317);
    t.link = rgb(0x1D4ED8);
    t.success = rgb(0x16A34A);
    t.success_foreground = rgb(0xFFFFFF);
    t.warning = rgb(0xB45309);
    t.warning_foreground = rgb(0xFFFFFF);
    t.danger = rgb(0xDC2626);
    t.danger_foreground = rgb(0xFFFFFF);
    t.ring = rgb(0x3B82F6);
    // The ring colour with an alpha byte of 0x40, about a quarter. The text input paints it in an
    // overlay above its text, so it must stay translucent.
    t.selection = rgba(0x3B82F640);
    t.tab = {rgb(0x5B616B), {rgb(0xFFFFFF), rgb(0x1C1F24)}};
    t.tab_bar = {rgb(0xF0F1F3)};
    return t;
}

Theme Theme::dark() {
    Theme t;
    t.mode = ThemeMode::dark;
    t.background = rgb(0x16181C);
    t.foreground = rgb(0xE6E8EB);
    t.border = rgb(0x2E3238);
    t.card = rgb(0x1D2025);
    t.muted = {rgb(0x24272D), rgb(0x9AA1AC)};
    t.primary = {rgb(0x3B82F6), rgb(0xFFFFFF)};
    t.accent = {rgb(0x2A2E35), rgb(0xE6E8EB)};
    t.popover = {rgb(0x1F2228), rgb(0xE6E8EB)};
    t.group_box = rgb(0x1B1E23);
    t.sidebar = rgb(0x1B1D21);
    t.sidebar_border = rgb(0x2B2F35);
    t.sidebar_foreground = rgb(0xC9CDD3);
    t.sidebar_accent = rgb(0x2A2E35);
    t.sidebar_accent_foreground = rgb(0xF3F4F6);
    t.link = rgb(0x60A5FA);
    t.success = rgb(0x22C55E);
    t.success_foreground = rgb(0x0B1A10);
    t.warning = rgb(0xF59E0B);
    t.warning_foreground = rgb(0x1F1402);
    t.danger = rgb(0xEF4444);
    t.danger_foreground = rgb(0xFFFFFF);
    t.ring = rgb(0x60A5FA);
    t.selection = rgba(0x60A5FA55);
    t.tab = {rgb(0x9AA1AC), {rgb(0x16181C), rgb(0xF3F4F6)}};
    t.tab_bar = {rgb(0x1F2226)};
    return t;
}

// A reference that adopt overwrites in place; code that keeps the colours for later, as closures
// do, needs a copy.
const Theme& Theme::global(App& cx) {
    return state(cx).theme;
}

void init(App& cx) {
    (void)state(cx);
}

bool is_initialized(App& cx) {
    return cx.has_global<ThemeGlobal>();
}

void set_theme(App& cx, ThemeChoice choice) {
    // Recorded even when the mode stays the same: picking dark while the system is already dark
    // changes the choice but repaints nothing.
    state(cx).choice = choice;
    switch (choice) {
        case ThemeChoice::light:
            adopt(cx, ThemeMode::light);
            break;
        case ThemeChoice::dark:
            adopt(cx, ThemeMode::dark);
            break;
        case ThemeChoice::system:
            // Reads the appearance at once, so returning to the system's choice takes effect
            // without waiting for it to change.
            adopt(cx, mode_of(cx.window_appearance()));
            break;
    }
}

ThemeChoice theme_choice(App& cx) {
    return state(cx).choice;
}

bool is_dark(App& cx) {
    return state(cx).theme.is_dark();
}

ThemeMode theme_mode(App& cx) {
    return state(cx).theme.mode;
}

void sync_system_appearance(Window& window, App& cx) {
    adopt(cx, mode_of(window.appearance()));
}

void hover_style(StyleRefinement& style, const Theme& theme) {
    style.background(theme.accent.background);
}

}  // namespace vela::kit
