// The Speech page as data: the speech status card, the fix panel, the device row, the
// machine line, the device test's result and the CPU notice; then the model list.

#include "qv-base/format.h"
#include "settings/settings_model.h"

#include "vela/clipboard.h"

#include <algorithm>
#include <chrono>

namespace qv::shell {

namespace {

constexpr std::string_view checking_headline = "Speech: checking…";
constexpr std::string_view checking_hint = "Asking the speech helper which device it would use.";

// The order of the tests decides what is shown. A running check hides the last status, and a known
// status comes before a failure, so the failure text appears only while no status is known at all.
UiStatusCard status_card(const SettingsView& view, const SettingsHandle& self) {
    UiStatusCard card;
    bool running = view.speech_check.kind == SpeechCheckState::Kind::running;
    const auto& status = view.speech_status;
    if (running) {
        card.headline = checking_headline;
        card.hint = checking_hint;
    } else if (status) {
        card.headline = status->headline;
        card.hint = status->hint;
        // The fallback is tested first, so a device that fell back gets the warning colour
        // whatever its kind. A GPU without a fallback is shown as success, and the rest stay
        // muted.
        card.dot = status->fell_back                                  ? UiRole::warning
                   : status->kind == dictation::SpeechStatusKind::gpu ? UiRole::success
                                                                      : UiRole::muted_foreground;
        // The button exists only when the status brings a fix, and it is highlighted only when the
        // dot is a warning. Its label follows fix_open, which the click flips.
        if (status->fix)
            card.fix = UiButton{
                "speech-fix", view.fix_open ? "Hide" : "How to fix", true, card.dot == UiRole::warning,
                on_view(self, [](SettingsView& v, SettingsView::Cx& c) { v.click_speech_fix(c); })};
    } else if (view.speech_check.kind == SpeechCheckState::Kind::failed) {
        card.headline = "Speech: could not check";
        card.hint = view.speech_check.text;
        card.dot = UiRole::warning;
    } else {
        card.headline = "Speech: not checked yet";
        card.hint = "Press Check again.";
    }
    // During a check the button is disabled and has an empty action. start_speech_check also
    // returns early while one runs, so two checks cannot overlap.
    card.check = UiButton{"speech-check", "Check again", !running, false,
                          running ? UiAction() : on_view(self, [](SettingsView& v, SettingsView::Cx& c) {
                              v.start_speech_check(c);
                          })};
    return card;
}

// A fix made of steps alone gives a panel without a copy button, since there is no command to
// copy.
UiFixPanel fix_panel(const dictation::Fix& fix, const SettingsHandle& self) {
    UiFixPanel panel{fix.steps, fix.command, std::nullopt};
    if (fix.command) {
        // The command is captured by value because a later check can replace the status that the
        // fix came from before the button is pressed. The clipboard is written first, so the
        // notice is set only after the copy was made.
        panel.copy = UiButton{
            "speech-copy", "Copy command", true, false, [self, command = *fix.command](vela::App& cx) {
                cx.write_to_clipboard(vela::ClipboardItem{{vela::ClipboardString{command, {}}}});
                (void)self.update(cx, [](SettingsView& v, SettingsView::Cx& c) {
                    v.notice =
                        "Copied. Paste it into a terminal; it asks for your password, then "
                        "restart the computer.";
                    c.notify();
                });
            }};
    }
    return panel;
}

// The label and hint depend on what is known so far, while the button depends only on the device
// test. The two are therefore chosen separately.
UiRow device_row(const SettingsView& view, const SettingsHandle& self, vela::Instant now) {
    // Stays empty until a machine scan has been applied.
    std::optional<dictation::GpuFact> gpu = view.machine ? view.machine->gpu_probe : std::nullopt;
    UiRow row;
    // A real dictation says most about the device, so it comes before the speech status. With
    // neither, the row describes just the probed graphics card.
    if (view.last_load) {
        row.label = "Last dictation";
        row.hint = speech_device_line(split_device_load(view.last_load), gpu);
    } else if (view.speech_status) {
        row.label = "Test the devices";
        row.hint = "Times the CPU and each graphics card on a short clip and keeps the one that is faster.";
    } else {
        row.label = "Device";
        row.hint = speech_device_line(std::nullopt, gpu);
    }
    if (view.gpu_test.kind == GpuTestState::Kind::running) {
        // Whole seconds, rounded down: 2.7 seconds after the start reads "2 s". The time is
        // clamped at zero in case the instant passed in is earlier than the recorded start. The
        // view's ticker redraws each second while the test runs, which keeps the number moving.
        auto secs = std::chrono::floor<std::chrono::seconds>(now - view.gpu_test.started).count();
        row.control = UiButton{
            "gpu-test", base::format("Timing the devices… {} s", secs < 0 ? 0 : secs), false, false, {}};
    } else {
        row.control =
            UiButton{"gpu-test", "Test the GPU now", true, false,
                     on_view(self, [](SettingsView& v, SettingsView::Cx& c) { v.start_device_test(c); })};
    }
    return row;
}

// A scan result comes before an error, so a rescan that times out leaves the earlier
// recommendation on the page.
std::string machine_line(const SettingsView& view) {
    if (view.machine) {
        const auto& rec = view.machine->recommendation;
        // The lookup gives null for an id the catalog does not hold; the raw id is then shown in
        // place of a label.
        const dictation::CatalogModel* model = dictation::find_catalog_model(rec.model_id);
        std::string name = model ? std::string(model->label) : rec.model_id;
        return base::format("Recommended for this machine: {} (tier {}). {}", name, tier_label(rec.kind),
                            rec.reason);
    }
    if (view.folders_error) return "Could not look at this machine yet (see the model folders below).";
    return "Looking at this machine…";
}

// The current id is the effective one. When the settings name no model it equals the
// recommendation, so one row can carry both the star and "(current)".
UiModelRow model_row(const dictation::CatalogModel& model, const ModelRow& row, const SettingsView& view,
                     const std::string& current, const SettingsHandle& self) {
    UiModelRow out;
    out.star = view.machine && model.id == view.machine->recommendation.model_id;
    out.name = std::string(model.label);
    if (model.id == current) out.name += "  (current)";
    // Any state but "ready" reads as "not downloaded", "downloading" included; the progress text
    // below is what tells those two apart.
    std::string state = row.state == "ready"
                            ? (row.in_models_folder ? "downloaded" : "found in another folder")
                            : "not downloaded";
    std::string progress;
    // Needs a known partial size. Without one the details line ends after the state, and only the
    // button shows that a download is under way.
    if (row.state == "downloading" && row.partial)
        progress =
            base::format(" · {} of {}", model_size_text(*row.partial), model_size_text(model.size_bytes));
    out.details = base::format("{} · {} on disk · about {} MB in memory · {}{}", speed_class_text(model.tier),
                               model_size_text(model.size_bytes), model.memory_mb, state, progress);
    if (row.last_error) out.failure = base::format("Last download failed: {}", *row.last_error);
    // Goes into the button's element id, so that the "use" and "dl" buttons of different rows are
    // told apart by their model.
    std::uint64_t number = model_button_number(model);
    std::string id(model.id);
    if (row.state == "ready") {
        bool in_use = model.id == current;
        out.button = UiButton{vela::ElementId("use", number), in_use ? "In use" : "Use", !in_use, false, {}};
        if (!in_use) {
            // The click works on a copy of the settings as drawn here. The outer lambda only drops
            // the App argument, which the click does not take.
            auto click = use_model_click(view.form, id, view.commands);
            out.button.on_click = [click = std::move(click)](vela::App&) { click(); };
        }
    } else {
        // A running download disables the button and leaves it without an action. Otherwise the
        // click carries its own copy of the id, so it does not depend on this row still existing.
        bool downloading = row.state == "downloading";
        out.button = UiButton{vela::ElementId("dl", number),
                              downloading ? "Downloading…" : "Download",
                              !downloading,
                              false,
                              {}};
        if (!downloading)
            out.button.on_click =
                on_view(self, [id](SettingsView& v, SettingsView::Cx& c) { v.click_download(id, c); });
    }
    return out;
}

UiSection model_section(const SettingsView& view, const SettingsHandle& self, vela::Instant now) {
    UiSection section{
        "Speech model",
        "★ is the one recommended for this machine. A model found in another folder is used where "
        "it is, never copied.",
        {}};
    // Shown together with the model list when an earlier scan succeeded, because a timed-out scan
    // sets the error and leaves view.machine alone.
    if (view.folders_error)
        section.items.emplace_back(
            UiRow{"Could not read the model folders", *view.folders_error,
                  UiButton{"rescan", "Try again", true, false,
                           on_view(self, [](SettingsView& v, SettingsView::Cx& c) { v.click_rescan(c); })}});
    if (view.machine) {
        std::string current = view.effective_model_id();
        // Walking the catalog gives the rows its order, whatever order the scan returned. A
        // catalog model that the scan has no row for is skipped.
        for (const dictation::CatalogModel& model : dictation::model_catalog()) {
            auto found = std::ranges::find(view.machine->models, model.id, &ModelRow::id);
            if (found == view.machine->models.end()) continue;
            section.items.emplace_back(model_row(model, *found, view, current, self));
        }
        // The separator goes in only once the text has something in it, so ids "a" and "b" become
        // "a, b" and a single id stands alone.
        if (!view.machine->installed.empty()) {
            std::string ids;
            for (const std::string& id : view.machine->installed)
                ids += (ids.empty() ? "" : ", ") + id;
            section.items.emplace_back(UiNote{base::format("Also found, not in the catalog: {}", ids)});
        }
    } else if (!view.folders_error) {
        // Counts from the start of the latest scan: at 2.9 seconds the short note shows, at 3 the
        // long one. The ticker redraws during a scan, so the text changes without any input.
        bool slow = now - view.scan_started >= std::chrono::seconds(3);
        section.items.emplace_back(
            UiNote{slow ? "Still looking at the model folders. One of them is slow to answer (a disk that is "
                          "asleep, or a "
                          "network share); the rest of Settings works, and this fills in when it answers."
                        : "Looking at the model folders…"});
    }
    return section;
}

}  // namespace

// The instant is passed in, so the elapsed test time and the slow-scan note are measured against
// the same moment.
std::vector<UiBlock> speech_page_model(const SettingsView& view, const SettingsHandle& self,
                                       vela::Instant now) {
    UiSection device{"Speech device", "The GPU is used when it is there and faster; the CPU otherwise.", {}};
    device.items.emplace_back(status_card(view, self));
    // All three conditions are needed: fix_open outlives a status, so it can still be set when a
    // new check brings a status with no fix.
    if (view.speech_status && view.fix_open && view.speech_status->fix)
        device.items.emplace_back(fix_panel(*view.speech_status->fix, self));
    device.items.emplace_back(device_row(view, self, now));
    device.items.emplace_back(UiNote{machine_line(view)});
    // The result stays on the page until the next test sets the state back to running.
    if (view.gpu_test.kind == GpuTestState::Kind::done)
        device.items.emplace_back(UiMonoLine{view.gpu_test.text});
    device.items.emplace_back(
        UiRow{"Tell me about a CPU fallback",
              "A notification at start when there is a graphics card that cannot be used. "
              "This page always says which device runs.",
              switch_row("cpu-notice", view.form.stt.notify_cpu_fallback, set_notify_cpu_fallback, view)});
    std::vector<UiBlock> blocks;
    blocks.emplace_back(std::move(device));
    blocks.emplace_back(model_section(view, self, now));
    return blocks;
}

}  // namespace qv::shell
