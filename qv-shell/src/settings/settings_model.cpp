// The settings window's texts and its frame as data: the page list, the header, the
// import card and the notice above the selected page's body.

#include "settings/settings_model.h"

#include "qv-base/format.h"
#include "qv-base/path_text.h"

#include <algorithm>
#include <cmath>

namespace qv::shell {

namespace {

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty pattern matches at every position and the
// loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string format_minutes(std::uint32_t minutes) {
    // Only whole hours take the hour form: 90 leaves a remainder of 30 and stays "90 minutes",
    // while 120 becomes "2 hours". 0 divides evenly by 60, so the first test is what keeps it at
    // "0 minutes".
    if (minutes < 60 || minutes % 60 != 0)
        return minutes == 1 ? std::string("1 minute") : base::format("{} minutes", minutes);
    std::uint32_t hours = minutes / 60;
    return base::format("{} hour{}", hours, minutes == 60 ? "" : "s");
}

std::string short_minutes_label(std::uint32_t minutes) {
    std::string label = format_minutes(minutes);
    replace_all(label, " minutes", " min");
    // The plural must go before the singular: replacing " hour" first would turn "2 hours" into "2
    // hs". "1 minute" passes through all three replacements unchanged.
    replace_all(label, " hours", " h");
    replace_all(label, " hour", " h");
    return label;
}

std::vector<std::string> limit_option_labels(std::span<const std::uint32_t> minutes) {
    std::vector<std::string> labels;
    for (std::uint32_t m : minutes)
        labels.push_back(short_minutes_label(m));
    return labels;
}

std::vector<std::pair<std::string, std::uint32_t>> limit_options(std::uint32_t current) {
    std::vector<std::pair<std::string, std::uint32_t>> options;
    std::vector<std::string> labels = limit_option_labels(limit_minute_choices);
    // Labels and choices run in parallel, label i belonging to choice i, so the labels must keep
    // the order of limit_minute_choices.
    for (std::size_t i = 0; i < labels.size(); ++i)
        options.emplace_back(std::move(labels[i]), limit_minute_choices[i]);
    // A current value outside the fixed choices gets its own option, so the row can still
    // highlight it. With 90 the list runs 30, 60, 90, 120, 240, 480, and the added label reads "90
    // minutes" beside short ones such as "1 h".
    if (std::ranges::find(limit_minute_choices, current) == std::end(limit_minute_choices)) {
        options.emplace_back(format_minutes(current), current);
        std::ranges::stable_sort(options, {}, [](const auto& option) { return option.second; });
    }
    return options;
}

std::string import_offer_text(std::uint64_t entries) {
    // With no entries the whole clause drops out, comma included, leaving "Import its settings and
    // keep using its models in place."
    std::string count =
        entries == 0 ? std::string() : base::format(", its {} dictations and their audio", entries);
    return base::format("Import its settings{} and keep using its models in place. Vantrel is not changed.",
                        count);
}

std::string_view shortcut_action_name(config::Action action) {
    switch (action) {
        case config::Action::dictate:
            return "Dictate anywhere";
        case config::Action::overlay:
            return "Open the terminals";
        case config::Action::dictate_to_terminal:
            return "Dictate into the terminal";
        case config::Action::dictate_and_send:
            return "Dictate into the terminal and press Enter";
        case config::Action::agent_stop:
            return "Emergency stop for the computer-use agent";
    }
    // Reached only by a value outside the cases above; the caller then gets an empty name.
    return "";
}

UiRole shortcut_badge(std::string_view state) {
    if (state == "registered") return UiRole::success;
    if (state == "pending") return UiRole::warning;
    if (state == "off" || state == "skipped") return UiRole::muted;
    return UiRole::danger;
}

std::string model_size_text(std::uint64_t bytes) {
    if (bytes > 999'999'999) return base::format("{:.1} GB", static_cast<double>(bytes) / 1e9);
    // Adding half a megabyte before the integer division rounds to the nearest: 1,499,999 bytes
    // give 1 MB and 1,500,000 give 2 MB. The largest size that gets here, 999,999,999, shows as
    // "1000 MB".
    std::uint64_t mb = (bytes + 500'000) / 1'000'000;
    return base::format("{} MB", mb);
}

std::string_view speed_class_text(std::uint8_t tier) {
    static constexpr std::string_view texts[] = {"Instant", "Fast", "Balanced", "Quality", "Maximum"};
    // A tier of 5 or more gives an empty text instead of reading past the table. The views point
    // at static literals, so they stay valid after the call.
    return tier < std::size(texts) ? texts[tier] : std::string_view();
}

// Depends only on the catalogue entry, so a model keeps its number from one render to the next. A
// size of 1000 bytes and a 4-character id give 3 + 4 = 7.
std::uint64_t model_button_number(const dictation::CatalogModel& model) {
    return model.size_bytes % 997 + model.id.size();
}

std::optional<DeviceLoad> split_device_load(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::size_t at = text->find(" · ");
    if (at == std::string::npos) return DeviceLoad{*text, {}};
    // The separator's length comes from the literal because the dot takes more than one byte in
    // UTF-8. "CPU · 8 threads" splits into "CPU" and "8 threads"; any later separator stays in the
    // detail.
    return DeviceLoad{text->substr(0, at), text->substr(at + std::string_view(" · ").size())};
}

std::string speech_device_line(const std::optional<DeviceLoad>& load,
                               const std::optional<dictation::GpuFact>& gpu) {
    // An actual model load outranks the probe file, which only hints at what may be chosen next. A
    // label starting with "CPU" is shown as it is, any other gets the "GPU: " prefix.
    if (load) {
        std::string_view prefix = load->label.starts_with("CPU") ? "" : "GPU: ";
        return base::format("{}{}: {}", prefix, load->label, load->detail);
    }
    // A probe result that is not usable is treated like no result and falls through to the general
    // text.
    if (gpu && gpu->usable)
        return base::format("Speech device: decided when you next dictate (a discrete GPU, {}, was found)",
                            gpu->name);
    return "Speech device: decided when you next dictate (the CPU unless a GPU is found and is faster)";
}

std::string_view tier_label(dictation::RecommendationKind kind) {
    switch (kind) {
        case dictation::RecommendationKind::gpu:
            return "G (discrete GPU)";
        case dictation::RecommendationKind::normal:
            return "C8 (8 cores, 8 GB)";
        case dictation::RecommendationKind::constrained:
            return "C4 (small machine)";
    }
    return "";
}

std::string models_folder_text(const std::filesystem::path& folder, std::size_t read_only) {
    return base::format("{} (and {} read-only folder(s))", base::path_text(folder), read_only);
}

std::vector<UiItem> warning_lines(const std::vector<std::string>& texts) {
    std::vector<UiItem> lines;
    for (const std::string& text : texts)
        lines.emplace_back(UiWarningLine{text});
    return lines;
}

// Builds the frame from the view without changing it. The click actions capture copies of the weak
// handle, not the `view` reference, so they may outlive this call.
UiFrame settings_frame_model(const SettingsView& view, const SettingsHandle& self, vela::Instant now) {
    UiFrame frame;
    for (SettingsPage page : settings_pages) {
        // The id comes from the page's enum value, not its place in the list, and the action
        // captures the page by value so each item opens its own page.
        frame.pages.push_back(UiPageItem{
            vela::ElementId("page", static_cast<std::uint64_t>(page)), std::string(settings_page_name(page)),
            page == view.page,
            on_view(self, [page](SettingsView& v, SettingsView::Cx& c) { v.click_page(page, c); })});
    }
    frame.page = view.page;
    frame.name = settings_page_name(view.page);
    frame.description = settings_page_description(view.page);
    // The card needs both a scan result and an offer in it, so it stays hidden until a scan has
    // been stored in the view.
    if (view.machine && view.machine->import_offer) {
        UiImportCard card;
        card.title = "Vantrel is installed here";
        card.body = import_offer_text(view.machine->import_offer->entries);
        // The two import buttons run the same click_import and differ only in its flag, which is
        // true for the one that also switches off the hotkey.
        card.buttons.push_back(
            UiButton{"import", "Import", true, false,
                     on_view(self, [](SettingsView& v, auto&) { v.click_import(false); })});
        card.buttons.push_back(UiButton{"import-off", "Import and switch off Vantrel's hotkey", true, false,
                                        on_view(self, [](SettingsView& v, auto&) { v.click_import(true); })});
        card.buttons.push_back(UiButton{"no-import", "No thanks", true, false,
                                        on_view(self, [](SettingsView& v, auto&) { v.click_no_import(); })});
        frame.import_card = std::move(card);
    }
    frame.notice = view.notice;
    // Only the selected page's model is built. The speech page alone takes `now`, so its content
    // can depend on the time of the render.
    switch (view.page) {
        case SettingsPage::dictation:
            frame.body = dictation_page_model(view, self);
            break;
        case SettingsPage::speech:
            frame.body = speech_page_model(view, self, now);
            break;
        case SettingsPage::shortcuts:
            frame.body = shortcuts_page_model(view, self);
            break;
        case SettingsPage::appearance:
            frame.body = appearance_page_model(view, self);
            break;
        case SettingsPage::system:
            frame.body = system_page_model(view, self);
            break;
    }
    return frame;
}

}  // namespace qv::shell
