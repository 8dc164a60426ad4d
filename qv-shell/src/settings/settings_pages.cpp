// The Dictation, Shortcuts, Appearance and System pages as data.

#include "qv-base/format.h"
#include "settings/settings_model.h"

#include <algorithm>

namespace qv::shell {

namespace {

// Leaves the section's second member empty. A section that wants an explanatory line under its
// title, as both sections of the Speech page do, is built as a UiSection directly.
UiSection titled(std::string title, std::vector<UiItem> items) {
    return UiSection{std::move(title), std::nullopt, std::move(items)};
}

// The control arrives as a UiControl, so a switch, a group of option buttons, a text input or a
// plain button can all be passed the same way.
UiRow row(std::string label, std::string hint, UiControl control) {
    return UiRow{std::move(label), std::move(hint), std::move(control)};
}

}  // namespace

// The handle goes unused because no control here calls a method of the view: switches and option
// buttons carry a setter function, and the text inputs name the field they edit. Everything shown
// is read from view.form, the settings as the view holds them now.
std::vector<UiBlock> dictation_page_model(const SettingsView& view, const SettingsHandle&) {
    const config::Dictation& d = view.form.dictation;
    std::vector<UiBlock> blocks;

    // Each label is paired with the value its button stands for. A paste method missing from this
    // list cannot be chosen on the page.
    std::vector<std::pair<std::string, config::PasteMethod>> methods = {
        {"Auto", config::PasteMethod::auto_}, {"Clipboard only", config::PasteMethod::clipboard}};
    std::vector<std::pair<std::string, config::PasteCombo>> combos = {
        {"Ctrl+V", config::PasteCombo::ctrl_v}, {"Ctrl+Shift+V", config::PasteCombo::ctrl_shift_v}};
    blocks.emplace_back(titled(
        "Pasting",
        {row("Paste into the focused app", "Off: the words are copied and you paste them yourself.",
             switch_row("autopaste", d.auto_paste, set_auto_paste, view)),
         row("Paste method",
             "Auto presses the paste keys in the window in front (not into a program that runs as "
             "administrator); Clipboard only just copies.",
             option_buttons("method", methods, d.paste_method, set_paste_method, view)),
         row("Paste chord",
             "Ctrl+V for ordinary programs, Windows Terminal, and Tolvane's and KELDA's terminals; "
             "Ctrl+Shift+V for terminals that take Ctrl+V as a control key (Git Bash's own window, some SSH "
             "clients).",
             option_buttons("combo", combos, d.paste_combo, set_paste_combo, view)),
         row("Keep your clipboard", "Put what was on the clipboard back after pasting.",
             switch_row("restore", d.restore_clipboard, set_restore_clipboard, view))}));

    std::vector<std::pair<std::string, config::Cleanup>> cleanups = {{"Raw", config::Cleanup::raw},
                                                                     {"Lite", config::Cleanup::lite}};
    blocks.emplace_back(
        titled("While you speak",
               {row("Skip silence", "Cut the pauses out before transcribing (voice activity detection).",
                    switch_row("vad", d.vad, set_vad, view)),
                row("Sounds", "A short sound when recording starts and stops.",
                    switch_row("cues", d.sound_cues, set_sound_cues, view)),
                row("Cleanup", "Lite takes out fillers and stutters; Raw keeps every word as it was said.",
                    option_buttons("cleanup", cleanups, d.cleanup, set_cleanup, view))}));

    // These two rows name a field and carry no setter. Their text lives in the view's own input
    // entities, and commit_input stores it on Enter or blur, turning a blank language into "auto".
    blocks.emplace_back(
        titled("Words", {row("Language", "auto, or a code such as en, de, sr. English-only models ignore it.",
                             UiInput{SettingsView::Field::language, 180}),
                         row("Names and terms", "Handed to the model so it spells them right.",
                             UiInput{SettingsView::Field::vocabulary, 250})}));

    // The current limit is used three times: in the hint, in building the list of choices and as
    // the selected value. By the hint's rule a limit of 12 minutes warns 3 minutes before the end.
    // At 20 minutes a quarter is exactly five, so the two rules meet there without a jump.
    blocks.emplace_back(titled(
        "Recording limit",
        {row("Longest recording",
             base::format(
                 "A guard against a recording that was forgotten, not a limit on speaking. You are "
                 "warned five minutes before {} (a quarter of it for limits under 20 minutes); then it "
                 "stops, is transcribed and pasted like any other.",
                 format_minutes(d.max_minutes)),
             option_buttons("limit", limit_options(d.max_minutes), d.max_minutes, set_max_minutes, view))}));
    return blocks;
}

// The failure box, if there is one, has to be added first because blocks are kept in the order
// they are appended. The handle is needed for the rebind button, which calls into the view.
std::vector<UiBlock> shortcuts_page_model(const SettingsView& view, const SettingsHandle& self) {
    std::vector<UiBlock> blocks;
    const auto& statuses = view.facts.shortcuts;
    // One failed shortcut is enough for the box, however many others work. An empty status list
    // gives false, so nothing is reported before there are statuses.
    bool failed = std::ranges::any_of(statuses, [](const auto& s) { return s.state == "failed"; });
    if (failed)
        blocks.emplace_back(UiFailureBox{
            "A shortcut could not be registered. Change it in settings.toml, or free the key, then rebind."});

    // Collected in a vector because the number of shortcut rows is known only at run time, unlike
    // the fixed rows of the other sections.
    std::vector<UiItem> rows;
    for (const proto::ShortcutStatus& s : statuses)
        rows.emplace_back(UiShortcutRow{std::string(shortcut_action_name(s.action)), s.trigger, s.state,
                                        shortcut_badge(s.state), s.detail});
    // Added after the loop and outside any condition, so rebinding stays possible when no shortcut
    // is listed. The click only posts a command; the states above change when
    // apply_settings_to_view replaces view.facts.
    rows.emplace_back(
        row("Registered through",
            base::format("{}. If a key is taken, change it in settings.toml or free it, then rebind.",
                         view.facts.shortcut_backend),
            UiButton{"rebind", "Rebind shortcuts", true, false,
                     on_view(self, [](SettingsView& v, auto&) { v.click_rebind(); })}));
    blocks.emplace_back(titled("Shortcuts", std::move(rows)));

    // This switch edits the terminal settings, not the dictation ones, though it sits among the
    // shortcuts.
    blocks.emplace_back(titled(
        "In the terminals",
        {row("Ctrl+V pastes",
             "Ctrl+V pastes the clipboard into a terminal, as in JetBrains' terminals and Windows Terminal; "
             "Ctrl+Shift+V pastes either way. Ctrl+Shift+Alt+V sends the literal Ctrl+V (vim's visual block, "
             "a "
             "shell's quoted insert), and so does Ctrl+V when the clipboard holds no text, such as a "
             "screenshot "
             "(a program that reads the clipboard itself, as Claude Code does for an image, still gets the "
             "key). Off: Ctrl+V is the program's again (Ctrl+Shift+Alt+V stays the literal key).",
             switch_row("ctrl-v-paste", view.form.terminal.ctrl_v_paste, set_ctrl_v_paste, view))}));
    return blocks;
}

std::vector<UiBlock> appearance_page_model(const SettingsView& view, const SettingsHandle&) {
    std::vector<std::pair<std::string, config::Theme>> themes = {
        {"System", config::Theme::system}, {"Light", config::Theme::light}, {"Dark", config::Theme::dark}};
    std::vector<UiBlock> blocks;
    blocks.emplace_back(titled(
        "Windows", {row("Theme", "System follows Windows' light and dark switch.",
                        option_buttons("theme", themes, view.form.appearance.theme, set_theme, view))}));
    return blocks;
}

std::vector<UiBlock> system_page_model(const SettingsView& view, const SettingsHandle& self) {
    const SettingsInfo& facts = view.facts;
    std::vector<UiBlock> blocks;
    // The label and the highlight come from the reported facts, not from the settings form. A
    // click posts a command and changes nothing in the view, so the button keeps its old text
    // until new facts arrive.
    blocks.emplace_back(titled(
        "Session",
        {row("Start at login", "Tolvane waits in the tray; nothing is drawn until you ask for a window.",
             UiButton{"autostart", facts.autostart ? "On" : "Off", true, facts.autostart,
                      on_view(self, [](SettingsView& v, auto&) { v.click_autostart(); })})}));
    // The folder line gets the main models folder and only the number of extra ones. It reads
    // view.model_locations, which apply_settings_to_view rebuilds when the settings change.
    std::vector<UiItem> items = {
        UiFact{"Windows", facts.window_backend}, UiFact{"GPU stack for windows", facts.gpu},
        UiFact{"Tray", facts.tray}, UiFact{"Settings file", facts.settings_file},
        UiFact{"Models folder",
               models_folder_text(view.model_locations.models_dir, view.model_locations.extra_dirs.size())}};
    // Warnings follow the fixed facts, and with none the section simply ends at the models folder.
    // Each line can be moved out because the returned list is not used after the loop.
    for (UiItem& line : warning_lines(facts.warnings))
        items.push_back(std::move(line));
    blocks.emplace_back(titled("This installation", std::move(items)));
    return blocks;
}

}  // namespace qv::shell
