// The doctor report's rows.

#include "cli/doctor.h"

#include "cli/doctor_system.h"
#include "cli/local_commands.h"
#include "cli/visible_text.h"
#include "common/version.h"
#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/unicode.h"
#include "qv-config/settings_file.h"
#include "qv-config/shortcuts.h"
#include "qv-dictation/models.h"
#include "qv-dictation/speech_status.h"
#include "qv-dictation/stt_client.h"
#include "qv-os/console.h"
#include "qv-os/files.h"
#include "qv-os/socket.h"

#include <system_error>

namespace qv::shell {

namespace fs = std::filesystem;

namespace {

using base::format;
using base::path_text;

void add(std::vector<DoctorRow>& rows, std::string_view label, DoctorStatus status, std::string detail) {
    // The braces follow the field order of DoctorRow (label, detail, status), which differs from
    // this function's parameter order; the detail is moved in, the label copied.
    rows.push_back(DoctorRow{std::string(label), std::move(detail), status});
}

// The separator goes only between parts: none gives an empty string, one gives that part alone,
// and "a", "b" with ", " gives "a, b".
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

bool is_blank(std::string_view text) {
    return base::trim_white_space(text).empty();
}

// The error_code overloads report a path that cannot be examined through ec instead of throwing,
// so one bad path does not end the whole report.
bool is_file_not_folder(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// Whether an app runs, found the way a socket command finds it: by connecting to the
// control socket (a file left by an app that ended accepts nobody). The connection is
// closed at once, unused.
struct AppCheck {
    // Read together with error, this gives three states: true means an app answered, false with an
    // empty error means nobody listens, and false with a text means the connect failed in another
    // way.
    bool running = false;
    std::string error;  // a connect that failed otherwise than "nobody listens"
};

AppCheck check_app(const config::Dirs& dirs) {
    auto connected = os::LocalStream::connect(config::control_socket_path(dirs));
    if (connected) return {true, {}};
    // This must be tested before the message is taken: having no listener is the ordinary "no app
    // running" case, and its text would otherwise be shown as a connect failure.
    if (connected.error().nobody_listens) return {false, {}};
    return {false, connected.error().error.message};
}

// Entries that can be read, files and folders alike; a folder that cannot be listed has 0.
std::size_t count_entries(const fs::path& folder) {
    std::error_code ec;
    // Both the constructor and increment take ec, because the plain forms throw on a folder that
    // is missing or may not be read. A failure midway ends the count with what was counted so far.
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    std::size_t count = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        ++count;
    }
    return count;
}

// The texts are literals, so the returned view stays valid for good. The "?" after the switch
// answers for a value that none of the cases names.
std::string_view tier_name(dictation::RecommendationKind kind) {
    switch (kind) {
        case dictation::RecommendationKind::gpu:
            return "G (discrete GPU)";
        case dictation::RecommendationKind::normal:
            return "C8 (8 cores, 8 GB)";
        case dictation::RecommendationKind::constrained:
            return "C4 (small machine)";
    }
    return "?";
}

std::string_view paste_method_name(config::PasteMethod method) {
    switch (method) {
        case config::PasteMethod::auto_:
            return "Auto";
        case config::PasteMethod::portal:
            return "Portal";
        case config::PasteMethod::xtest:
            return "Xtest";
        case config::PasteMethod::clipboard:
            return "Clipboard";
    }
    return "?";
}

// Each warning becomes a Fail row of its own, ahead of the one Info row that lists the bindings
// that did resolve. Two warnings therefore give three rows, and the list is printed even when some
// settings were refused.
void shortcut_rows(std::vector<DoctorRow>& rows, const config::Settings& settings) {
    const config::ResolvedShortcuts resolved = config::resolve_shortcuts(settings.shortcuts);
    for (const std::string& warning : resolved.warnings)
        add(rows, "shortcut setting", DoctorStatus::Fail, warning);
    std::vector<std::string> bound;
    for (const config::ShortcutBinding& binding : resolved.bindings)
        bound.push_back(format("{} = {}", config::to_text(binding.action),
                               config::format_trigger_canonical(binding.trigger)));
#ifdef _WIN32
    add(rows, "shortcuts", DoctorStatus::Info,
        format("RegisterHotKey: {} (the running app says which ones Windows accepted: tolvane --status)",
               join(bound, ", ")));
#else
    add(rows, "shortcuts", DoctorStatus::Info,
        format("global shortcuts are not available on Linux (configured: {})", join(bound, ", ")));
#endif
}

void model_rows(std::vector<DoctorRow>& rows, const config::Dirs& dirs, const config::Settings& settings,
                DoctorOps& ops) {
    // The names are the three fields of DictationModelChoice in their declared order; reordering
    // that struct would change what they mean here.
    const auto [locations, recommended, id] = choose_dictation_model(dirs, settings, ops.machine_facts());
    const std::string& chosen = settings.dictation.model;
    // Three outcomes, tested in this order: installed, absent but in the catalog (a download can
    // fetch it), and absent and unknown to the catalog. Exactly one "dictation model" row comes
    // out of them.
    if (dictation::is_model_installed(locations, id)) {
        auto file = dictation::find_model_file(locations, id);
        // The path is looked up separately from the installed check, so an empty result is printed
        // as no path rather than dereferenced.
        add(rows, "dictation model", DoctorStatus::Ok,
            format("{} at {}{}", id, file ? path_text(*file) : std::string(),
                   chosen.empty() ? " (the recommended one for this machine)" : ""));
    } else if (dictation::find_catalog_model(id)) {
        add(rows, "dictation model", DoctorStatus::Fail,
            format("{} is not on this machine; the first dictation downloads it into {} (or pick another in "
                   "Settings)",
                   id, path_text(locations.models_dir)));
    } else {
        // A file name of the user's own: nothing can download it, so say where it was looked for.
        std::vector<std::string> folders{path_text(locations.models_dir)};
        for (const fs::path& folder : locations.extra_dirs)
            folders.push_back(path_text(folder));
        add(rows, "dictation model", DoctorStatus::Fail,
            format("{} is not on this machine: no usable {} in {}; it is not in the catalog, so nothing can "
                   "download it (put the file in one of those folders, or pick another in Settings)",
                   id, path_text(dictation::model_file_name(locations, id).filename()), join(folders, ", ")));
    }
    // Added whatever the setting says, so a reader whose own choice is missing or differs can
    // compare it with the recommendation and its reason.
    add(rows, "recommended model", DoctorStatus::Info,
        format("{} (tier {}): {}", recommended.model_id, tier_name(recommended.kind), recommended.reason));

    std::vector<std::string> extra;
    for (const fs::path& folder : locations.extra_dirs)
        extra.push_back(path_text(folder));
    // The number counts everything directly inside the main folder, not only models, and leaves
    // the extra folders out; with no extra folders the list reads "none".
    add(rows, "models folders", DoctorStatus::Info,
        format("{} ({} in it); read-only: {}", path_text(locations.models_dir),
               count_entries(locations.models_dir), extra.empty() ? std::string("none") : join(extra, ", ")));
}

void speech_rows(std::vector<DoctorRow>& rows, const config::Dirs& dirs, const config::Settings& settings) {
    const fs::path helper = dictation::find_speech_helper();
    // The helper counts as found when its path names an existing file, or failing that when
    // is_on_path accepts the same text. A folder of that name does not pass the first test.
    const bool found = is_file_not_folder(helper) || is_on_path(path_text(helper));
    add(rows, "speech helper", found ? DoctorStatus::Ok : DoctorStatus::Fail,
        format("{} ({})", path_text(helper), found ? "found" : "missing: dictation cannot start"));

    const fs::path data = config::app_data_dir(dirs);
    // Without a cached status there is no "speech runs on" row at all, so the number of rows
    // differs between machines and callers should look rows up by label, not by position.
    if (auto cached = dictation::load_speech_status(data)) {
        const dictation::SpeechStatus& status = cached->status;
        std::string fix;
        // Both the fix and its command are optional. A fix without a command adds no text here,
        // yet it still turns the row below into Fail.
        if (status.fix && status.fix->command) fix = format(" Fix: `{}`.", *status.fix->command);
        // Ok needs both: the helper did not fall back and no fix is suggested. A status that did
        // not fall back but carries a fix is a Fail.
        add(rows, "speech runs on", !status.fell_back && !status.fix ? DoctorStatus::Ok : DoctorStatus::Fail,
            format("{} \u2014 {}{}", status.headline, status.hint, fix));
    }

    auto probe = os::read_file(data / "gpu-probe.json");
    // A file that could not be read is passed on as nullopt, which keeps it apart from a file that
    // was read but is empty. The view points into probe, which must outlive the call.
    add(rows, "speech device", DoctorStatus::Info,
        format("stt.device = {}; {}", settings.stt.device,
               last_probe_text(probe ? std::optional<std::string_view>(*probe) : std::nullopt)));
}

void microphone_row(std::vector<DoctorRow>& rows, DoctorOps& ops) {
    const auto devices = ops.input_devices();
    if (devices.empty()) {
        add(rows, "microphones", DoctorStatus::Fail,
            "no capture device: plug one in, or let desktop apps use the microphone (Settings > Privacy & "
            "security > Microphone)");
        return;
    }
    std::vector<std::string> names;
    for (const auto& device : devices)
        names.push_back(device.label);
    add(rows, "microphones", DoctorStatus::Ok,
        format("{} input device(s): {}", devices.size(), join(names, "; ")));
}

// The program refuses --migrate: the settings window's import card is the way in, and
// nothing undoes an import.
std::string vantrel_text(const config::Dirs& dirs, DoctorOps& ops) {
    // A stored import is asked for first and ends the function, so no offer is looked for once an
    // import is recorded. Only when both come back empty does the last text apply.
    if (auto state = ops.load_migration_state(dirs)) {
        return format("imported {} entries; {} keybinding(s) switched off", state->imported_entries,
                      state->keybindings_off);
    }
    if (auto offer = ops.check_migration_offer(home_folder(), dirs)) {
        return format(
            "found, not imported: {} history entries; the settings window offers the import (`tolvane "
            "--settings`)",
            *offer);
    }
    return "not found, or the import was declined";
}

// A bind that fails means something serves the port: the app's own mirror when an app
// answers, else another program. One that succeeds means nothing serves it.
std::string http_mirror_text(const config::Settings& settings, const AppCheck& app) {
    // Returns before the trial bind, so a mirror that is switched off never has its port touched.
    if (!settings.dictation.http_mirror)
        return "off (dictation.http_mirror = true serves Vantrel's /toggle, /status, /history routes)";
    std::string_view outcome;
    // The listener exists only for this if/else and gives the port back when it ends, before the
    // row is printed. The outcome is a view of a literal, so it remains valid afterwards.
    if (auto listener = os::TcpListener::bind_loopback(settings.dictation.http_port)) {
        outcome = app.running ? " (not bound: the running app does not serve it; its log says why)"
                              : " (not bound: no app running)";
    } else {
        outcome = app.running ? " (listening)" : " (not bound: another program has the port)";
    }
    return format("on, 127.0.0.1:{}{}", settings.dictation.http_port, outcome);
}

std::string control_socket_text(const config::Dirs& dirs, const AppCheck& app) {
    // The error is looked at only when no app answered; an empty one is the plain "no app running"
    // case.
    std::string state = app.running         ? "an app is running"
                        : app.error.empty() ? "no app running"
                                            : format("no app answers: {}", app.error);
    return format("{} ({})", path_text(config::control_socket_path(dirs)), state);
}

}  // namespace

// White space only decides whether the setting counts as set; it is not trimmed from the result. "
// " gives the recommended id, while " x " comes back as " x ", spaces included.
std::string chosen_model_id(std::string_view setting, const dictation::ModelRecommendation& recommended) {
    return is_blank(setting) ? recommended.model_id : std::string(setting);
}

DictationModelChoice choose_dictation_model(const config::Dirs& dirs, const config::Settings& settings,
                                            const dictation::MachineFacts& facts) {
    // The id starts empty because it depends on the recommendation, which has to be in place
    // before the next statement can choose between it and the setting.
    DictationModelChoice choice{
        dictation::new_model_locations(config::models_dir(dirs), settings.models.extra_dirs),
        dictation::recommend_model(facts, dictation::read_gpu_probe_file(config::app_data_dir(dirs)), false),
        {}};
    choice.id = chosen_model_id(settings.dictation.model, choice.recommended);
    return choice;
}

std::vector<DoctorRow> run_doctor(const config::Dirs& dirs, std::string_view program, DoctorOps& ops) {
    std::vector<DoctorRow> rows;
    add(rows, "version", DoctorStatus::Info, format("{} ({})", app_version, program));

    // These defaults stay in force when the load fails: the settings row says Fail with the error,
    // and the later rows still appear, describing the default settings.
    config::Settings settings = config::default_settings();
    const fs::path settings_file = config::settings_path(dirs);
    auto loaded = config::load_user_settings(dirs);
    if (loaded) {
        settings = loaded->settings;
        std::error_code ec;
        // Tested after the load, so it tells whether the file exists once any migration has run.
        // An absent file is still an Ok row, since the load succeeded.
        const bool present = fs::exists(settings_file, ec);
        add(rows, "settings", DoctorStatus::Ok,
            format("{} ({}{})", path_text(settings_file), present ? "present" : "absent: defaults",
                   loaded->migrated_from ? format(", migrated from v{}", *loaded->migrated_from)
                                         : std::string()));
    } else {
        add(rows, "settings", DoctorStatus::Fail, loaded.error().to_string());
    }

    add(rows, "system", DoctorStatus::Info, describe_system());
    add(rows, "log", DoctorStatus::Info, path_text(config::log_path(dirs)));
    shortcut_rows(rows, settings);

    // The autostart query and its location are asked for only where the system has autostart;
    // elsewhere the row is Info, not Fail. Where it exists, being off shows as Fail.
    if (ops.has_autostart()) {
        const bool on = ops.query_autostart();
        add(rows, "autostart", on ? DoctorStatus::Ok : DoctorStatus::Fail,
            format("{} ({})", on ? "on" : "off", ops.format_autostart_location()));
    } else {
        add(rows, "autostart", DoctorStatus::Info, "start at sign-in is not available on Linux");
    }

    model_rows(rows, dirs, settings, ops);
    speech_rows(rows, dirs, settings);
    microphone_row(rows, ops);

    add(rows, "paste", DoctorStatus::Info,
        format("method {}; {}", paste_method_name(settings.dictation.paste_method),
               ops.describe_paste_method()));
    add(rows, "vantrel", DoctorStatus::Info, vantrel_text(dirs, ops));
    // Connected once and shared by the "http mirror" and "control socket" rows, so that both speak
    // of the same answer even if an app starts or ends in between.
    const AppCheck app = check_app(dirs);
    add(rows, "http mirror", DoctorStatus::Info, http_mirror_text(settings, app));
    add(rows, "computer use, agents, connectors", DoctorStatus::Info,
        "not on Windows yet (qv-desktop, qv-agent, qv-hub and the Connectors window come later; terminals "
        "and "
        "dictation are here)");

    add(rows, "control socket", DoctorStatus::Info, control_socket_text(dirs, app));
    return rows;
}

std::string format_doctor_row(const DoctorRow& row) {
    // Each mark is four characters wide, which keeps the labels aligned; Info keeps the blank one.
    // With a label of up to 20 characters, 26 characters (4 + 1 + 20 + 1) come before the detail.
    // The label "computer use, agents, connectors" has 32, so it pushes its detail to the right
    // instead of being cut.
    std::string_view mark = "    ";
    if (row.status == DoctorStatus::Ok) mark = "ok  ";
    if (row.status == DoctorStatus::Fail) mark = "FAIL";
    // A row is one line: what it quotes from outside (a settings value, a file name, a
    // peer's message) shows its line breaks and other controls as escapes.
    return format("{} {:<20} {}\n", mark, visible_text(row.label), visible_text(row.detail));
}

int run_doctor_command(const config::Dirs& dirs, std::string_view program, DoctorOps& ops) {
    // The report is gathered whole and written in one call, so nothing appears until the last
    // check is done.
    std::string out;
    for (const DoctorRow& row : run_doctor(dirs, program, ops))
        out += format_doctor_row(row);
    // A standard output that cannot take the report changes nothing.
    os::write_stdout(out);
    // The result is 0 even when rows say FAIL; a script has to read the marks, not this value.
    return 0;
}

}  // namespace qv::shell
