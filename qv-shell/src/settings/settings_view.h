#pragma once
// The settings window's state and logic, one entity per open window. The view never
// writes settings.toml: every edit becomes a whole new Settings sent as SettingsChanged,
// and the shell pushes the saved value back (apply_settings_to_view). The look at the
// machine, the device test and the speech check run on the background executor with
// copies of their inputs; their results come back through updates of the view and are
// dropped once the view is gone. Everything here runs on the UI thread.

#include "common/app_command.h"
#include "common/run_switches.h"
#include "common/settings_info.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-dictation/models.h"
#include "qv-dictation/speech_status.h"
#include "qv-os/process.h"
#include "settings/settings_jobs.h"
#include "windows/window_close_notice.h"

#include "vela/app.h"
#include "vela/kit/text_input.h"
#include "vela/subscription.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

enum class SettingsPage : std::uint8_t {
    dictation = 0,
    speech = 1,
    shortcuts = 2,
    appearance = 3,
    system = 4
};
inline constexpr std::array<SettingsPage, 5> settings_pages = {
    SettingsPage::dictation, SettingsPage::speech, SettingsPage::shortcuts, SettingsPage::appearance,
    SettingsPage::system};

// "Dictation", "Speech", "Shortcuts", "Appearance", "System".
std::string_view settings_page_name(SettingsPage page);
// The line under the page's title.
std::string_view settings_page_description(SettingsPage page);
// The page whose name equals the text trimmed at both ends, ignoring ASCII case.
std::optional<SettingsPage> find_settings_page(std::string_view name);
// The page a new window opens on: only with debug (QV_DEBUG), the page that `page`
// (QV_SETTINGS_PAGE) names in lower case (untrimmed); Dictation otherwise.
SettingsPage start_settings_page(bool debug, const std::optional<std::string>& page);

// How a new view opens: on its start page, and with the fix dialog open when the run
// asks for it (QV_SETTINGS_FIX_OPEN, only with QV_DEBUG).
struct SettingsStart {
    SettingsPage page = SettingsPage::dictation;
    bool fix_open = false;
};
SettingsStart settings_start(const RunSwitches& switches);

struct GpuTestState {
    enum class Kind : std::uint8_t { idle, running, done };
    Kind kind = Kind::idle;
    vela::Instant started{};  // while running
    std::string text;         // once done
};

struct SpeechCheckState {
    enum class Kind : std::uint8_t { idle, running, failed };
    Kind kind = Kind::idle;
    std::string text;  // once failed
};

// The background bodies and limits; the program's real ones unless a test puts others.
struct SettingsJobs {
    std::function<MachineScan(const ScanInput&)> scan;
    std::function<std::string(const DeviceTestInput&)> device_test;
    SpeechProbe probe;
    std::function<bool(const dictation::ModelLocations&, const std::string&)> start_download;
    std::function<bool(std::string_view)> is_downloading;
    std::chrono::nanoseconds scan_limit = std::chrono::seconds(20);
    std::chrono::nanoseconds device_test_limit = std::chrono::seconds(150);
    std::chrono::nanoseconds speech_check_limit = std::chrono::seconds(45);
};
SettingsJobs program_settings_jobs();

// "The model folders did not answer in {} seconds (…)" with the limit.
std::string folders_error_text(std::chrono::nanoseconds limit);

// What the shell hands a new view.
struct SettingsViewInit {
    SettingsInfo facts;
    config::Settings form;
    dictation::ModelLocations model_locations;
    config::Dirs dirs;
    std::filesystem::path home;
    os::ChildEnv child_env;
    std::optional<std::string> last_load;  // the speech device of the last model load
    AppSender commands;
    WindowCloseNotice close_notice;
    SettingsJobs jobs = program_settings_jobs();
    SettingsStart start;
};

class SettingsView {
  public:
    using Cx = vela::Context<SettingsView>;

    // Builds the view: its two inputs and their subscriptions, the start page, the first
    // machine scan and the one-second ticker.
    SettingsView(SettingsViewInit init, Cx& cx);

    SettingsInfo facts;
    config::Settings form;
    dictation::ModelLocations model_locations;
    config::Dirs dirs;
    std::filesystem::path home;
    os::ChildEnv child_env;
    std::vector<vela::Subscription> input_subscriptions;
    std::optional<std::string> last_load;
    std::optional<std::string> notice;
    std::optional<dictation::SpeechStatus> speech_status;
    std::optional<MachineScan> machine;
    std::optional<std::string> folders_error;
    GpuTestState gpu_test;
    SpeechCheckState speech_check;
    vela::Instant scan_started{};
    vela::Entity<vela::kit::TextInput> vocabulary_input;
    vela::Entity<vela::kit::TextInput> language_input;
    AppSender commands;
    std::uint64_t scan_generation = 0;
    bool fix_open = false;
    bool scanning = false;
    bool rescan_wanted = false;
    SettingsPage page = SettingsPage::dictation;
    WindowCloseNotice close_notice;
    SettingsJobs jobs;
    // Rescans while a model downloads and repaints while something runs; ends with the view.
    std::optional<vela::Task<void>> ticker;

    // The window's element tree (settings_draw).
    vela::AnyElement render(vela::Window& window, Cx& cx);

    // --- Operations ---

    // A name that matches no page changes nothing.
    void select_settings_page(std::string_view name, Cx& cx);
    // The shell's refresh with the saved settings.
    void apply_settings_to_view(SettingsViewUpdate update, Cx& cx);
    // Reloads speech-status.json unless a speech check runs; an unreadable file keeps the
    // status shown.
    void refresh_speech_status(Cx& cx);
    // Nothing while a check runs.
    void start_speech_check(Cx& cx);
    // Asks for one more scan while one runs.
    void start_machine_scan(Cx& cx);
    // A scan's result (none when its limit won); a result of an older scan is dropped.
    void apply_machine_scan(std::uint64_t generation, std::optional<MachineScan> result, Cx& cx);
    void start_device_test(Cx& cx);
    void finish_device_test(std::string text, Cx& cx);
    void finish_speech_check(base::Result<dictation::SpeechStatus> result, Cx& cx);
    void post_settings_changed(const config::Settings& settings) const;
    // The form's model when it is not blank (as written), else the last scan's
    // recommendation, else empty.
    std::string effective_model_id() const;

    // A committed text input (Enter or focus lost).
    enum class Field : std::uint8_t { vocabulary, language };
    void commit_input(Field field, const std::string& text, Cx& cx);

    // --- Click handlers ---

    void click_page(SettingsPage target, Cx& cx);
    void click_speech_fix(Cx& cx);
    void click_rescan(Cx& cx);
    void click_download(const std::string& id, Cx& cx);
    void click_import(bool switch_off) const;
    void click_no_import() const;
    void click_autostart() const;
    void click_rebind() const;
};

// Makes the view's entity (the shell's settings window holds it as its root).
vela::Entity<SettingsView> new_settings_view(SettingsViewInit init, vela::App& cx);

// --- The option setters: one per settings key, each writes its value ---

void set_auto_paste(config::Settings& s, bool on);
void set_paste_method(config::Settings& s, config::PasteMethod method);
void set_paste_combo(config::Settings& s, config::PasteCombo combo);
void set_restore_clipboard(config::Settings& s, bool on);
void set_vad(config::Settings& s, bool on);
void set_sound_cues(config::Settings& s, bool on);
void set_cleanup(config::Settings& s, config::Cleanup cleanup);
void set_max_minutes(config::Settings& s, std::uint32_t minutes);
void set_ctrl_v_paste(config::Settings& s, bool on);
void set_theme(config::Settings& s, config::Theme theme);
void set_notify_cpu_fallback(config::Settings& s, bool on);

// A switch's click: the form as drawn with the setter applied to the new state, sent as
// SettingsChanged. The form is copied when the control is built, so two clicks before a
// refresh send the same value.
template <class Setter>
std::function<void(bool)> switch_click(const config::Settings& drawn, Setter setter, AppSender commands) {
    return [drawn, setter, commands = std::move(commands)](bool state) {
        config::Settings next = drawn;
        setter(next, state);
        (void)post_app_command(commands,
                               cmd::SettingsChanged{std::make_shared<const config::Settings>(next)});
    };
}

// An option button's click: the same with the option's value.
template <class Setter, class Value>
std::function<void()> option_click(const config::Settings& drawn, Setter setter, Value value,
                                   AppSender commands) {
    return [drawn, setter, value, commands = std::move(commands)] {
        config::Settings next = drawn;
        setter(next, value);
        (void)post_app_command(commands,
                               cmd::SettingsChanged{std::make_shared<const config::Settings>(next)});
    };
}

// The model's "Use" button: the form as drawn with dictation.model set to the id.
std::function<void()> use_model_click(const config::Settings& drawn, std::string id, AppSender commands);

}  // namespace qv::shell
