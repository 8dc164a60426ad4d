// The settings view's logic: its pages, the text inputs committed on Enter or blur, each
// edit sent as a whole new Settings, and its background jobs. A machine scan raced
// against a time limit (one at a time, a second asked for runs after it), the device
// test, the speech check, and a ticker that rescans each second while a download runs.

#include "settings/settings_view.h"

#include "qv-base/format.h"
#include "qv-base/unicode.h"
#include "qv-dictation/model_download.h"
#include "qv-dictation/speech_probe.h"
#include "settings/model_download.h"

#include "vela/async.h"

namespace qv::shell {

namespace {

struct PageText {
    std::string_view name;
    std::string_view description;
};

// Indexed by the value of SettingsPage, so the entries must stand in the order of the enumerators,
// and a new page needs its entry at the matching place. The names are also what a page is looked
// up by, so changing one changes the name that callers must use.
constexpr std::array<PageText, 5> page_texts = {{
    {"Dictation", "How the words get to where you are, and how long a recording may run."},
    {"Speech", "The model that turns speech into words, and the device that runs it."},
    {"Shortcuts",
     "The keys that start and stop dictation and open the terminals, and how the terminals take Ctrl+V."},
    {"Appearance", "Light or dark for every window of the app."},
    {"System", "Starting with your session, and what this installation is made of."},
}};

// Makes a copy that nobody can change. The command keeps its own snapshot, and later edits to the
// view's form do not reach it.
std::shared_ptr<const config::Settings> shared_settings(const config::Settings& settings) {
    return std::make_shared<const config::Settings>(settings);
}

// The tasks on the UI thread that wait for the background jobs and hand their results to
// the view. The jobs are started by the caller with copies of their inputs (a job that
// lost its race may outlive its task); the coroutines only wait, and keep nothing of
// their own parameters in nested closures.

vela::Async<void> scan_task(vela::WeakEntity<SettingsView> self, vela::App& app, std::uint64_t generation,
                            vela::Task<MachineScan> job, std::chrono::nanoseconds limit) {
    // The race gives an empty optional when the timer wins, which apply_machine_scan takes as a
    // timeout. The generation travels along so the view can tell which scan this answers.
    std::optional<MachineScan> result = co_await vela::race(std::move(job), app.timer(limit));
    (void)self.update(app, [&result, generation](SettingsView& view, SettingsView::Cx& c) {
        view.apply_machine_scan(generation, std::move(result), c);
    });
}

vela::Async<void> device_test_task(vela::WeakEntity<SettingsView> self, vela::App& app,
                                   vela::Task<std::string> job) {
    // There is no race here: the time limit went into the job's input, so this only waits for the
    // text.
    std::string text = co_await std::move(job);
    (void)self.update(app, [&text](SettingsView& view, SettingsView::Cx& c) {
        view.finish_device_test(std::move(text), c);
    });
}

vela::Async<void> speech_check_task(vela::WeakEntity<SettingsView> self, vela::App& app,
                                    vela::Task<base::Result<dictation::SpeechStatus>> job) {
    // An error is handed on like a success, and the view decides what to show. The time limit is
    // part of the job's input here too.
    base::Result<dictation::SpeechStatus> result = co_await std::move(job);
    (void)self.update(app, [&result](SettingsView& view, SettingsView::Cx& c) {
        view.finish_speech_check(std::move(result), c);
    });
}

}  // namespace

std::string_view settings_page_name(SettingsPage page) {
    return page_texts[static_cast<std::size_t>(page)].name;
}

std::string_view settings_page_description(SettingsPage page) {
    return page_texts[static_cast<std::size_t>(page)].description;
}

// Ignores case and surrounding white space, so " speech " finds the Speech page. An unknown name
// gives nullopt, which select_settings_page treats as a request to stay where it is.
std::optional<SettingsPage> find_settings_page(std::string_view name) {
    std::string wanted = base::ascii_lowercase(base::trim_white_space(name));
    for (SettingsPage page : settings_pages)
        if (base::ascii_lowercase(settings_page_name(page)) == wanted) return page;
    return std::nullopt;
}

// The requested page counts only in debug mode. A name that matches no page ends at Dictation
// instead of failing.
SettingsPage start_settings_page(bool debug, const std::optional<std::string>& page) {
    if (!debug) return SettingsPage::dictation;
    std::string wanted = base::to_lowercase(page.value_or(""));
    for (SettingsPage candidate : settings_pages)
        if (base::ascii_lowercase(settings_page_name(candidate)) == wanted) return candidate;
    return SettingsPage::dictation;
}

// The switch that opens the fix panel is tied to debug in the same way as the page.
SettingsStart settings_start(const RunSwitches& switches) {
    return {start_settings_page(switches.debug, switches.settings_page),
            switches.debug && switches.settings_fix_open};
}

// The cast cuts off fractions, so a limit of 2500 ms would read as "2 seconds".
std::string folders_error_text(std::chrono::nanoseconds limit) {
    return base::format(
        "The model folders did not answer in {} seconds (a disk that is asleep, or a network share that is "
        "not "
        "there). Settings works; this page shows what it knew.",
        std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

// The view reaches its scan, device test, probe and downloads through these functions, so a caller
// can hand in others through SettingsViewInit. The time limits are not set here and keep the
// values SettingsJobs starts with.
SettingsJobs program_settings_jobs() {
    SettingsJobs jobs;
    jobs.scan = [](const ScanInput& input) { return scan_machine(input); };
    jobs.device_test = run_device_test;
    jobs.probe = dictation::run_speech_probe;
    jobs.start_download = [](const dictation::ModelLocations& locations, const std::string& id) {
        return shell::start_model_download(locations, id);
    };
    jobs.is_downloading = [](std::string_view id) { return dictation::is_downloading(id); };
    return jobs;
}

// The text inputs are filled from the member form, because init.form has been moved from by then.
// Members are initialised in the order the class declares them, so form must stay declared before
// both inputs.
SettingsView::SettingsView(SettingsViewInit init, Cx& cx)
    : facts(std::move(init.facts)),
      form(std::move(init.form)),
      model_locations(std::move(init.model_locations)),
      dirs(std::move(init.dirs)),
      home(std::move(init.home)),
      child_env(std::move(init.child_env)),
      last_load(std::move(init.last_load)),
      vocabulary_input(vela::kit::TextInput::create(cx, form.dictation.vocabulary,
                                                    "Names and terms, e.g. Maja, norvique")),
      language_input(vela::kit::TextInput::create(cx, form.dictation.language, "auto, en, de, sr, ...")),
      commands(std::move(init.commands)),
      close_notice(std::move(init.close_notice)),
      jobs(std::move(init.jobs)) {
    // Named as their rows are, for a screen reader.
    vocabulary_input.update(cx,
                            [](vela::kit::TextInput& input, auto&) { input.set_label("Names and terms"); });
    language_input.update(cx, [](vela::kit::TextInput& input, auto&) { input.set_label("Language"); });
    // Both events lead to commit_input, and the field is captured by value so each handler knows
    // which setting it edits. Pressing Enter and then leaving the input commits twice; the second
    // time finds nothing changed and posts nothing.
    for (Field field : {Field::vocabulary, Field::language}) {
        const auto& input = field == Field::vocabulary ? vocabulary_input : language_input;
        input_subscriptions.push_back(cx.template subscribe<vela::kit::TextInputEnter>(
            input, [field](SettingsView& view, auto&, const vela::kit::TextInputEnter& event, Cx& c) {
                view.commit_input(field, event.text, c);
            }));
        input_subscriptions.push_back(cx.template subscribe<vela::kit::TextInputBlur>(
            input, [field](SettingsView& view, auto&, const vela::kit::TextInputBlur& event, Cx& c) {
                view.commit_input(field, event.text, c);
            }));
    }
    page = init.start.page;
    fix_open = init.start.fix_open;
    scan_started = cx.app().now();
    // No speech check is started here. The first scan may bring a stored status, and
    // apply_machine_scan starts a check only if it does not.
    start_machine_scan(cx);

    // This lambda is itself a coroutine, so it must capture nothing: its captures would live in
    // the closure, which need not last as long as the suspended coroutine. What it needs comes in
    // as parameters.
    ticker = cx.spawn([](vela::WeakEntity<SettingsView> self, vela::App& app) -> vela::Async<void> {
        // Remembers the previous tick, so one more scan follows the end of a download. If the
        // download is gone at tick 6, that tick still scans and the finished model turns up in the
        // list; tick 7 does not.
        bool saw_download = false;
        for (;;) {
            co_await app.timer(std::chrono::seconds(1));
            auto alive = self.update(app, [&](SettingsView& view, Cx& c) {
                bool downloading = false;
                for (const auto& model : dictation::model_catalog()) {
                    if (view.jobs.is_downloading(model.id)) {
                        downloading = true;
                        break;
                    }
                }
                // Cannot pile up scans when the folders are slow: while one is running,
                // start_machine_scan only notes that another is wanted.
                if (downloading || saw_download) view.start_machine_scan(c);
                saw_download = downloading;
                // Redraws once a second while something is timed on the page, so that the seconds
                // of the device test and the slow-scan note keep up.
                if (view.scanning || view.gpu_test.kind == GpuTestState::Kind::running ||
                    view.speech_check.kind == SpeechCheckState::Kind::running)
                    c.notify();
            });
            // A failed update means the view is gone, and the loop has to end itself.
            if (!alive) co_return;
        }
    });
}

// The closure takes init by reference and moves out of it, which relies on new_entity running it
// before it returns.
vela::Entity<SettingsView> new_settings_view(SettingsViewInit init, vela::App& cx) {
    return cx.new_entity<SettingsView>(
        [&](vela::Context<SettingsView>& c) { return SettingsView(std::move(init), c); });
}

// An unknown name changes nothing and causes no redraw.
void SettingsView::select_settings_page(std::string_view name, Cx& cx) {
    if (auto found = find_settings_page(name)) {
        page = *found;
        cx.notify();
    }
}

// The order matters. Everything that reads update.settings or compares it with the old form has to
// come before the form is replaced.
void SettingsView::apply_settings_to_view(SettingsViewUpdate update, Cx& cx) {
    facts = std::move(update.info);
    // Only the extra folders follow the settings; the main models folder stays the one the view
    // was created with.
    model_locations =
        dictation::new_model_locations(model_locations.models_dir, update.settings.models.extra_dirs);
    // Compared before the move below, since afterwards the old device and model would be lost.
    // Only these two settings call for a new speech check.
    bool speech_changed = update.settings.stt.device != form.stt.device ||
                          update.settings.dictation.model != form.dictation.model;
    form = std::move(update.settings);
    last_load = std::move(update.device);
    // An update without a notice leaves the one on screen in place.
    if (update.notice) notice = std::move(update.notice);
    if (speech_changed) start_speech_check(cx);
    // Needed even if a scan is already running, because that one works on a copy of the old
    // folders and settings. The request is then queued and runs after it.
    start_machine_scan(cx);
    cx.notify();
}

// Reads the stored status instead of running a probe. It is skipped during a check, whose own
// result is about to replace the status, and with nothing stored the present status stays.
void SettingsView::refresh_speech_status(Cx& cx) {
    if (speech_check.kind == SpeechCheckState::Kind::running) return;
    if (auto cached = dictation::load_speech_status(config::app_data_dir(dirs)))
        speech_status = std::move(cached->status);
    cx.notify();
}

void SettingsView::post_settings_changed(const config::Settings& settings) const {
    // A closed command loop drops it: the app is ending.
    (void)post_app_command(commands, cmd::SettingsChanged{shared_settings(settings)});
}

// A model named in the settings wins over the recommendation, and one made only of white space
// counts as not named. The result is empty until the first scan has been applied, so callers must
// expect that.
std::string SettingsView::effective_model_id() const {
    if (!base::trim_white_space(form.dictation.model).empty()) return form.dictation.model;
    if (machine) return machine->recommendation.model_id;
    return {};
}

// Language is trimmed and falls back to "auto" when blank, while vocabulary is kept exactly as
// typed.
void SettingsView::commit_input(Field field, const std::string& text, Cx&) {
    config::Settings next = form;
    if (field == Field::language) {
        std::string_view trimmed = base::trim_white_space(text);
        next.dictation.language = trimmed.empty() ? "auto" : std::string(trimmed);
    } else {
        next.dictation.vocabulary = text;
    }
    // Stops a commit that changes nothing from being sent. With "de" stored, typing " de " trims
    // to the same value and ends here.
    if (next == form) return;
    // The form is updated at once, so an edit to the other input before the app answers builds on
    // this one instead of undoing it.
    form = std::move(next);
    post_settings_changed(form);
}

// --- The look at the machine ---

void SettingsView::start_machine_scan(Cx& cx) {
    // However many requests come in during a scan, they collapse into this one flag: three of them
    // lead to a single follow-up scan, which reads the newest settings.
    if (scanning) {
        rescan_wanted = true;
        return;
    }
    scanning = true;
    // Gives each scan its own number, which apply_machine_scan compares with the latest one.
    ++scan_generation;
    scan_started = cx.app().now();
    ScanInput input{scan_generation, model_locations, form, dirs, home};
    auto job = cx.app().background_executor().spawn(
        [input = std::move(input), body = jobs.scan] { return body(input); });
    // The lambda is an ordinary function that calls the coroutine. scan_task takes the job and the
    // handle by value, so they live in its own frame and the closure may go away while it waits.
    // It is mutable so that the job can be moved out.
    cx.spawn([job = std::move(job), generation = scan_generation, limit = jobs.scan_limit](
                 vela::WeakEntity<SettingsView> self, vela::App& app) mutable {
          return scan_task(std::move(self), app, generation, std::move(job), limit);
      }).detach();
    cx.notify();
}

void SettingsView::apply_machine_scan(std::uint64_t generation, std::optional<MachineScan> result, Cx& cx) {
    // Must come before scanning is cleared, or the answer to an older scan would mark the current
    // one as finished.
    if (generation != scan_generation) return;
    scanning = false;
    // A timeout sets the error text and keeps the last machine result, so the page goes on showing
    // the models it knew.
    if (!result) {
        folders_error = folders_error_text(jobs.scan_limit);
    } else {
        // A status stored earlier must not replace what is shown while a check is under way. This
        // also has to be read before the result is moved into machine.
        if (speech_check.kind != SpeechCheckState::Kind::running && result->speech_status)
            speech_status = result->speech_status;
        machine = std::move(result);
        folders_error.reset();
        // Starts the first check by itself when no stored status was found. Requiring the idle
        // state keeps a failed check from being repeated by each scan, which during a download
        // would mean about once a second.
        if (!speech_status && speech_check.kind == SpeechCheckState::Kind::idle) start_speech_check(cx);
    }
    // Runs after a timeout too. It works only because scanning was cleared above; otherwise the
    // call would just set the flag again.
    if (rescan_wanted) {
        rescan_wanted = false;
        start_machine_scan(cx);
    }
    cx.notify();
}

// --- The device test ---

void SettingsView::start_device_test(Cx& cx) {
    // Expects that no test is running, which device_row sees to by disabling the button. The start
    // time is what that button counts its seconds from.
    gpu_test = GpuTestState{GpuTestState::Kind::running, cx.app().now(), {}};
    cx.notify();
    // The model id is empty if the settings name none and no scan has finished yet. The job gets
    // copies, so edits made during the test do not affect it.
    DeviceTestInput input{effective_model_id(), model_locations, config::app_data_dir(dirs), child_env,
                          jobs.device_test_limit};
    auto job = cx.app().background_executor().spawn(
        [input = std::move(input), body = jobs.device_test] { return body(input); });
    cx.spawn([job = std::move(job)](vela::WeakEntity<SettingsView> self, vela::App& app) mutable {
          return device_test_task(std::move(self), app, std::move(job));
      }).detach();
}

// The state keeps no sign of success or failure, only the text, which the page prints as it is.
// Leaving the running state also enables the button again.
void SettingsView::finish_device_test(std::string text, Cx& cx) {
    gpu_test = GpuTestState{GpuTestState::Kind::done, {}, std::move(text)};
    cx.notify();
}

// --- The speech check ---

void SettingsView::start_speech_check(Cx& cx) {
    // A second request is dropped, not queued as it is for the machine scan.
    if (speech_check.kind == SpeechCheckState::Kind::running) return;
    // Also clears the message of an earlier failure.
    speech_check = SpeechCheckState{SpeechCheckState::Kind::running, {}};
    SpeechCheckInput input{form, config::app_data_dir(dirs), child_env, jobs.speech_check_limit};
    auto job = cx.app().background_executor().spawn(
        [input = std::move(input), probe = jobs.probe] { return run_speech_check(input, probe); });
    cx.spawn([job = std::move(job)](vela::WeakEntity<SettingsView> self, vela::App& app) mutable {
          return speech_check_task(std::move(self), app, std::move(job));
      }).detach();
    cx.notify();
}

// A success returns the check to its default state and leaves the outcome in speech_status. A
// failure keeps the message and does not touch the status known before.
void SettingsView::finish_speech_check(base::Result<dictation::SpeechStatus> result, Cx& cx) {
    if (result) {
        speech_status = std::move(*result);
        speech_check = SpeechCheckState{};
    } else {
        speech_check = SpeechCheckState{SpeechCheckState::Kind::failed, std::move(result.error().message)};
    }
    cx.notify();
}

// --- Click handlers ---

void SettingsView::click_page(SettingsPage target, Cx& cx) {
    page = target;
    cx.notify();
}

// Only flips the flag; whether a panel appears also depends on the status having a fix.
void SettingsView::click_speech_fix(Cx& cx) {
    fix_open = !fix_open;
    cx.notify();
}

// Clearing the error first takes the "Try again" row away at once. If no machine result is known,
// the page returns to its note that it is looking.
void SettingsView::click_rescan(Cx& cx) {
    folders_error.reset();
    start_machine_scan(cx);
    cx.notify();
}

// The result of start_download only picks the notice, because a model that is present or already
// on its way is not an error. The scan then updates the row, and the ticker keeps scanning while
// the download runs.
void SettingsView::click_download(const std::string& id, Cx& cx) {
    notice = jobs.start_download(model_locations, id) ? base::format("Downloading {}…", id)
                                                      : base::format("{} is already here or downloading", id);
    start_machine_scan(cx);
    cx.notify();
}

// This handler and the three after it are const: they post a command and change nothing in the
// view. A command that cannot be delivered is dropped.
void SettingsView::click_import(bool switch_off) const {
    (void)post_app_command(commands, cmd::RunImport{switch_off});
}

void SettingsView::click_no_import() const {
    (void)post_app_command(commands, cmd::DismissImport{});
}

void SettingsView::click_autostart() const {
    (void)post_app_command(commands, cmd::SetAutostart{2});
}

void SettingsView::click_rebind() const {
    (void)post_app_command(commands, cmd::ReapplyShortcuts{});
}

// Captures the whole settings as they were when the button was drawn and changes just the model in
// a fresh copy at each click. The view's form is left alone on purpose of the flow: when the new
// settings come back, apply_settings_to_view sees a different model and starts a speech check.
std::function<void()> use_model_click(const config::Settings& drawn, std::string id, AppSender commands) {
    return [drawn, id = std::move(id), commands = std::move(commands)] {
        config::Settings next = drawn;
        next.dictation.model = id;
        (void)post_app_command(commands, cmd::SettingsChanged{shared_settings(next)});
    };
}

// --- The option setters ---

void set_auto_paste(config::Settings& s, bool on) {
    s.dictation.auto_paste = on;
}
// Like the other setters, this changes one field of the Settings it is given and does no posting.
// The pages pass them as plain functions to switch_row and option_buttons.
void set_paste_method(config::Settings& s, config::PasteMethod method) {
    s.dictation.paste_method = method;
}
void set_paste_combo(config::Settings& s, config::PasteCombo combo) {
    s.dictation.paste_combo = combo;
}
void set_restore_clipboard(config::Settings& s, bool on) {
    s.dictation.restore_clipboard = on;
}
void set_vad(config::Settings& s, bool on) {
    s.dictation.vad = on;
}
void set_sound_cues(config::Settings& s, bool on) {
    s.dictation.sound_cues = on;
}
void set_cleanup(config::Settings& s, config::Cleanup cleanup) {
    s.dictation.cleanup = cleanup;
}
// Stores the value as given, without a range check; the page offers only the values from
// limit_options.
void set_max_minutes(config::Settings& s, std::uint32_t minutes) {
    s.dictation.max_minutes = minutes;
}
void set_ctrl_v_paste(config::Settings& s, bool on) {
    s.terminal.ctrl_v_paste = on;
}
void set_theme(config::Settings& s, config::Theme theme) {
    s.appearance.theme = theme;
}
// Not one of the settings that apply_settings_to_view compares, so switching the notice does not
// start a new speech check.
void set_notify_cpu_fallback(config::Settings& s, bool on) {
    s.stt.notify_cpu_fallback = on;
}

}  // namespace qv::shell
