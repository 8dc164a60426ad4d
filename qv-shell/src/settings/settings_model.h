#pragma once
// The settings window as plain data: pure functions turn the view's state into the frame
// and the pages (sections of rows, notes, fact lines and cards; controls with their
// element ids, labels, enabled flags, variants and colour roles). The drawing layer
// (settings_draw) only lays these out with the kit. Click actions hold a weak handle to
// the view and do nothing once it is gone.

#include "qv-dictation/model_recommendation.h"
#include "qv-dictation/models.h"
#include "settings/settings_view.h"

#include "vela/element.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv::shell {

using SettingsHandle = vela::WeakEntity<SettingsView>;
using UiAction = std::function<void(vela::App&)>;

// Theme roles a model names; the drawing layer maps them to the kit's theme.
enum class UiRole : std::uint8_t { muted_foreground, success, warning, danger, muted };

struct UiButton {
    vela::ElementId id;
    std::string label;
    bool enabled = true;
    bool highlighted = false;  // the kit's primary variant
    UiAction on_click;         // none on a disabled button
};
struct UiSwitch {
    vela::ElementId id;
    bool on = false;
    std::function<void(bool, vela::App&)> on_change;
};
// Option buttons packed to the end of their row, wrapping.
struct UiOptions {
    std::vector<UiButton> buttons;
};
// One of the view's two text inputs, at a fixed width.
struct UiInput {
    SettingsView::Field field = SettingsView::Field::language;
    float width_px = 0;
};
using UiControl = std::variant<UiButton, UiSwitch, UiOptions, UiInput>;

// A setting row: the label and optional hint on the left, one control on the right.
struct UiRow {
    std::string label;
    std::optional<std::string> hint;
    UiControl control;
};
// A line of secondary text with the row insets.
struct UiNote {
    std::string text;
};
// A 150 px caption and a monospace value.
struct UiFact {
    std::string caption;
    std::string value;
};
// A line in the warning colour.
struct UiWarningLine {
    std::string text;
};
struct UiShortcutRow {
    std::string action;
    std::string trigger;
    std::string state;
    UiRole badge = UiRole::danger;  // its background; the text is the role's foreground
    std::optional<std::string> detail;
};
struct UiStatusCard {
    std::string headline;
    std::string hint;
    UiRole dot = UiRole::muted_foreground;
    std::optional<UiButton> fix;  // "speech-fix"
    UiButton check;               // "speech-check"
};
struct UiFixPanel {
    std::string steps;
    std::optional<std::string> command;
    std::optional<UiButton> copy;  // "speech-copy", with the command
};
// The device test's result: extra-small monospace text, muted.
struct UiMonoLine {
    std::string text;
};
struct UiModelRow {
    bool star = false;
    std::string name;
    std::string details;
    std::optional<std::string> failure;
    UiButton button;
};
using UiItem = std::variant<UiRow, UiNote, UiFact, UiWarningLine, UiShortcutRow, UiStatusCard, UiFixPanel,
                            UiMonoLine, UiModelRow>;

struct UiSection {
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::vector<UiItem> items;
};
// The Shortcuts page's box in the danger colours.
struct UiFailureBox {
    std::string text;
};
using UiBlock = std::variant<UiSection, UiFailureBox>;

struct UiImportCard {
    std::string title;
    std::string body;
    std::vector<UiButton> buttons;
};
struct UiPageItem {
    vela::ElementId id;
    std::string label;
    bool selected = false;
    UiAction on_click;
};
struct UiFrame {
    std::vector<UiPageItem> pages;
    SettingsPage page = SettingsPage::dictation;
    std::string name;
    std::string description;
    std::optional<UiImportCard> import_card;
    std::optional<std::string> notice;
    std::vector<UiBlock> body;
};

// --- Texts ---

// "0 minutes", "1 minute", "90 minutes", "1 hour", "2 hours".
std::string format_minutes(std::uint32_t minutes);
// The short form: " minutes" → " min", " hours" and " hour" → " h".
std::string short_minutes_label(std::uint32_t minutes);
// The five fixed limits, in order.
inline constexpr std::uint32_t limit_minute_choices[] = {30, 60, 120, 240, 480};
std::vector<std::string> limit_option_labels(std::span<const std::uint32_t> minutes);
// The recording limit's options: the five fixed ones, and the current value in its long
// form when it is none of them, sorted by minutes (stable).
std::vector<std::pair<std::string, std::uint32_t>> limit_options(std::uint32_t current);

// The import card's body for an offer with `entries` dictations.
std::string import_offer_text(std::uint64_t entries);

std::string_view shortcut_action_name(config::Action action);
// By the state's exact bytes: "registered" success, "pending" warning, "off" and
// "skipped" muted, anything else danger.
UiRole shortcut_badge(std::string_view state);

// Bytes above 999,999,999 as "{:.1} GB", else whole megabytes (halves away from zero).
std::string model_size_text(std::uint64_t bytes);
// "Instant", "Fast", "Balanced", "Quality", "Maximum".
std::string_view speed_class_text(std::uint8_t tier);
// The number of a model row's button: download size mod 997 plus the id's length.
std::uint64_t model_button_number(const dictation::CatalogModel& model);

// The last model load's device, as (label, detail).
struct DeviceLoad {
    std::string label;
    std::string detail;
};
// The shell's one-text form "{label} · {detail}" split at its first " · " (the whole text
// is the label when there is none).
std::optional<DeviceLoad> split_device_load(const std::optional<std::string>& text);
std::string speech_device_line(const std::optional<DeviceLoad>& load,
                               const std::optional<dictation::GpuFact>& gpu);
// "G (discrete GPU)", "C8 (8 cores, 8 GB)", "C4 (small machine)".
std::string_view tier_label(dictation::RecommendationKind kind);
// "{} (and {} read-only folder(s))".
std::string models_folder_text(const std::filesystem::path& folder, std::size_t read_only);

// --- Models of the frame and the pages ---

UiFrame settings_frame_model(const SettingsView& view, const SettingsHandle& self, vela::Instant now);
std::vector<UiBlock> dictation_page_model(const SettingsView& view, const SettingsHandle& self);
std::vector<UiBlock> shortcuts_page_model(const SettingsView& view, const SettingsHandle& self);
std::vector<UiBlock> appearance_page_model(const SettingsView& view, const SettingsHandle& self);
std::vector<UiBlock> system_page_model(const SettingsView& view, const SettingsHandle& self);
// The "Speech device" and "Speech model" sections.
std::vector<UiBlock> speech_page_model(const SettingsView& view, const SettingsHandle& self,
                                       vela::Instant now);

// An action that runs f(view, cx) on the view while it lives.
template <class F>
UiAction on_view(SettingsHandle self, F f) {
    return [self = std::move(self), f = std::move(f)](vela::App& cx) {
        (void)self.update(cx, [&](SettingsView& v, SettingsView::Cx& c) { f(v, c); });
    };
}

// An option row over (label, value) pairs: ids (name, i), highlighted where the value
// equals the form's, each click sending the form as drawn with the setter applied.
template <class Value, class Setter>
UiOptions option_buttons(std::string_view name, const std::vector<std::pair<std::string, Value>>& options,
                         const Value& current, Setter setter, const SettingsView& view) {
    UiOptions out;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto& [label, value] = options[i];
        auto click = option_click(view.form, setter, value, view.commands);
        out.buttons.push_back(UiButton{vela::ElementId(std::string(name), i), label, true, value == current,
                                       [click = std::move(click)](vela::App&) { click(); }});
    }
    return out;
}

// A switch bound to one flag of the form as drawn.
template <class Setter>
UiSwitch switch_row(std::string_view id, bool state, Setter setter, const SettingsView& view) {
    auto click = switch_click(view.form, setter, view.commands);
    return UiSwitch{vela::ElementId(std::string(id)), state,
                    [click = std::move(click)](bool on, vela::App&) { click(on); }};
}

// One warning line per text.
std::vector<UiItem> warning_lines(const std::vector<std::string>& texts);

}  // namespace qv::shell
