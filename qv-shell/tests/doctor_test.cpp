// The doctor report against fake neighbours, with folders of the test's own.

#include "cli/doctor.h"
#include "qv-base/path_text.h"
#include "qv-config/dirs.h"
#include "qv-dictation/models.h"
#include "qv-os/socket.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <array>

namespace fs = std::filesystem;
using namespace qv::shell;
using qv::base::path_text;
using qv::dictation::InputDevice;
using qv::dictation::MachineFacts;
using qv::testing::ScopedEnv;
using qv::testing::TempDir;

namespace {

// A file with its folders made.
void write_with_folders(const fs::path& path, std::string_view bytes) {
    // Does nothing when the folders already exist, so a test may write the same path again between
    // two runs.
    fs::create_directories(path.parent_path());
    qv::testing::write_file(path, bytes);
}

// Answers the report's questions about the machine from plain fields. The fixture passes it by
// reference, so a field changed between two runs shows in the next report.
class FakeDoctorOps final : public DoctorOps {
  public:
    // A small machine: base.en is the recommendation.
    MachineFacts facts{2, 4000, true};
    std::vector<InputDevice> devices{{"Mic A", "Mic A", true}, {"USB Mic", "USB Mic", false}};
    std::string paste = "pasted by a test";
    // False stands for a system with no autostart at all; the row is then informational, whatever
    // autostart_on says.
    bool autostart_known = true;
    bool autostart_on = false;
    // With both this and the offer empty, the vantrel row reads "not found, or the import was
    // declined". A state gives the "imported" row, an offer alone the "not imported" one.
    std::optional<ImportState> state;
    std::optional<std::uint64_t> offer;
    // Every home folder the report asked about, in order. It grows with each run, so a test that
    // counts the calls clears it first.
    std::vector<fs::path> homes;

    MachineFacts machine_facts() override { return facts; }
    std::vector<InputDevice> input_devices() override { return devices; }
    std::string describe_paste_method() override { return paste; }
    bool has_autostart() override { return autostart_known; }
    bool query_autostart() override { return autostart_on; }
    std::string format_autostart_location() override { return "HKCU\\Run\\Tolvane"; }
    std::optional<ImportState> load_migration_state(const qv::config::Dirs&) override { return state; }
    std::optional<std::uint64_t> check_migration_offer(const fs::path& home,
                                                       const qv::config::Dirs&) override {
        homes.push_back(home);
        return offer;
    }
};

// Gives each test its own folders, environment changes and fake machine. The member order matters:
// dirs is built from tmp, so tmp must be declared before it.
class Doctor : public ::testing::Test {
  protected:
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    FakeDoctorOps ops;
    ScopedEnv env;

    void SetUp() override {
        // The helper is a plain file in the test's folder, so the speech helper row does not
        // depend on what is installed on the machine that runs the tests.
        write_with_folders(tmp / "bin" / "qv-stt", "helper");
        env.set("QV_STT_BIN", path_text(tmp / "bin" / "qv-stt"));
        // Unset so that the device named in the speech device row comes from the settings and not
        // from the shell that started the tests.
        env.set("QV_STT_DEVICE", std::nullopt);
    }

    // Replaces the whole settings file; nothing is merged with an earlier call, and the next run()
    // reads the new text.
    void settings(std::string_view toml) { write_with_folders(qv::config::settings_path(dirs), toml); }
    fs::path data() const { return qv::config::app_data_dir(dirs); }

    // Builds the complete report anew on each call, so files, variables and fake fields changed
    // since the last call all count. detail() and report() go through here too.
    std::vector<DoctorRow> run() { return run_doctor(dirs, "/x/tolvane", ops); }

    // The printed report, the system row's detail left out (the machine's own).
    std::string report() {
        std::string out;
        // Each row is taken by value because the system row's detail is overwritten before
        // printing.
        for (DoctorRow row : run()) {
            if (row.label == "system") row.detail = "<system>";
            out += format_doctor_row(row);
        }
        return out;
    }

    // Returns a reference into the caller's vector, so the rows must outlive its use. That is why
    // the tests keep run() in a variable, or read the field within the same expression.
    const DoctorRow& row(const std::vector<DoctorRow>& rows, std::string_view label) {
        for (const DoctorRow& r : rows) {
            if (r.label == label) return r;
        }
        // Static, because a reference to it is returned. ADD_FAILURE marks the test as failed but
        // lets it go on, so there must be a row to hand back.
        static const DoctorRow none{"(none)", "", DoctorStatus::Info};
        ADD_FAILURE() << "no row " << label;
        return none;
    }
    // Returns a copy, since the rows it was taken from are gone when the call ends.
    std::string detail(std::string_view label) { return row(run(), label).detail; }
};

std::vector<std::string> labels(const std::vector<DoctorRow>& rows) {
    std::vector<std::string> out;
    for (const DoctorRow& r : rows)
        out.push_back(r.label);
    return out;
}

#ifdef _WIN32
// The "{}" marks where shortcuts_line() puts the list of shortcuts; both platforms' texts must
// contain it exactly once.
constexpr std::string_view shortcuts_text =
    "     shortcuts            RegisterHotKey: {} (the running app says which ones Windows accepted: tolvane "
    "--status)\n";
#else
constexpr std::string_view shortcuts_text =
    "     shortcuts            global shortcuts are not available on Linux (configured: {})\n";
#endif

// Only the overlay shortcut is a parameter; the others are written out as the defaults.
std::string shortcuts_line(std::string_view overlay) {
    std::string list = "dictate = Ctrl+Space, overlay = " + std::string(overlay) +
                       ", dictate-to-terminal = Ctrl+Shift+Space, dictate-and-send = Ctrl+Shift+Return, "
                       "agent-stop = Ctrl+Super+Escape";
    std::string line(shortcuts_text);
    // The 2 is the length of "{}". The replacement relies on find() succeeding, which it does for
    // both texts above.
    return line.replace(line.find("{}"), 2, list);
}

}  // namespace

// Checks every row at once, so the order, the marks, the padding and the wording all count. A new
// row or a reworded one has to be changed here as well.
TEST_F(Doctor, ReportWithoutSettingsFile) {
    const std::string models = path_text(qv::config::models_dir(dirs));
    const std::string expected =
        "     version              0.1.0 (/x/tolvane)\n"
        "ok   settings             " +
        path_text(qv::config::settings_path(dirs)) +
        " (absent: defaults)\n"
        "     system               <system>\n"
        "     log                  " +
        path_text(qv::config::log_path(dirs)) + "\n" + shortcuts_line("Super+Return") +
        "FAIL autostart            off (HKCU\\Run\\Tolvane)\n"
        "FAIL dictation model      base.en is not on this machine; the first dictation downloads it into " +
        models +
        " (or pick another in Settings)\n"
        "     recommended model    base.en (tier C4 (small machine)): few cores or little memory: Base keeps "
        "dictation feeling instant\n"
        "     models folders       " +
        models +
        " (0 in it); read-only: none\n"
        "ok   speech helper        " +
        path_text(tmp / "bin" / "qv-stt") +
        " (found)\n"
        "     speech device        stt.device = auto; not probed yet (`tolvane --stt probe` shows the GPUs "
        "and "
        "which one would run)\n"
        "ok   microphones          2 input device(s): Mic A; USB Mic\n"
        "     paste                method Auto; pasted by a test\n"
        "     vantrel              not found, or the import was declined\n"
        "     http mirror          off (dictation.http_mirror = true serves Vantrel's /toggle, /status, "
        "/history "
        "routes)\n"
        "     computer use, agents, connectors not on Windows yet (qv-desktop, qv-agent, qv-hub and the "
        "Connectors window come later; terminals and dictation are here)\n"
        "     control socket       " +
        path_text(qv::config::control_socket_path(dirs)) + " (no app running)\n";
    EXPECT_EQ(report(), expected);
    // No speech status cached: no "speech runs on" row; no shortcut warning either.
    EXPECT_EQ(run().size(), 17u);
}

TEST_F(Doctor, SystemRowNamesThePlatform) {
    const std::string system = detail("system");
#ifdef _WIN32
    // On Windows the architecture is taken from the same variable the process sees, so the
    // expected text follows the machine.
    EXPECT_TRUE(system.starts_with("Windows, " + qv::os::env_var("PROCESSOR_ARCHITECTURE").value_or("")))
        << system;
#else
    EXPECT_TRUE(system.starts_with("Linux, ")) << system;
    // The rest depends on the machine, so only the opening bracket of the part after the name is
    // looked for.
    EXPECT_NE(system.find(" ("), std::string::npos) << system;
#endif
}

TEST_F(Doctor, SettingsLoad) {
    // The table header is never closed, so the file does not parse as TOML and its model value
    // cannot reach the report.
    settings("version = 1\n[dictation\nmodel = 1\n");
    auto rows = run();
    EXPECT_EQ(row(rows, "settings").status, DoctorStatus::Fail);
    EXPECT_TRUE(row(rows, "settings")
                    .detail.starts_with(path_text(qv::config::settings_path(dirs)) + " is not valid TOML: "))
        << row(rows, "settings").detail;
    // The defaults serve every later row.
    EXPECT_TRUE(row(rows, "dictation model").detail.starts_with("base.en is not on this machine"));
    // A broken settings file costs no rows: the count is the same as with no file at all.
    EXPECT_EQ(labels(rows).size(), 17u);

    // There is no version key, so the file counts as v0 and is migrated. That is still an Ok row,
    // with the migration named in its detail.
    settings("[shortcuts]\ndictate = \"ctrl+space\"\n");
    rows = run();
    EXPECT_EQ(row(rows, "settings").status, DoctorStatus::Ok);
    EXPECT_EQ(row(rows, "settings").detail,
              path_text(qv::config::settings_path(dirs)) + " (present, migrated from v0)");

    settings("version = 1\n");
    EXPECT_EQ(detail("settings"), path_text(qv::config::settings_path(dirs)) + " (present)");
}

TEST_F(Doctor, DuplicatedShortcutGivesAFailRowBeforeTheList) {
    // The two shortcuts differ only in case and still clash. Overlay is the one that loses its
    // setting, so the list below it shows Super+Return again.
    settings("version = 1\n[shortcuts]\ndictate = \"Ctrl+Space\"\noverlay = \"ctrl+space\"\n");
    std::string out = report();
    const std::string warning =
        "FAIL shortcut setting     overlay and dictate both use Ctrl+Space; using the default Super+Return "
        "for "
        "overlay\n" +
        shortcuts_line("Super+Return");
    // The warning and the list are searched for as one string, which also proves that nothing
    // stands between the two rows.
    EXPECT_NE(out.find(warning), std::string::npos) << out;
    // The usual 17 rows plus the warning.
    EXPECT_EQ(run().size(), 18u);
}

TEST_F(Doctor, ChosenModel) {
    const auto* base_en = qv::dictation::find_catalog_model("base.en");
    // An ASSERT, because the size is read through this pointer below.
    ASSERT_NE(base_en, nullptr);
    const fs::path file = qv::config::models_dir(dirs) / "ggml-base.en.bin";
    fs::create_directories(file.parent_path());
    // A sparse file of the model's exact size costs no disk.
    write_with_folders(file, "");
    // The file grows to the catalog's size and reads as zeros. That is enough for the report to
    // count it as base.en, so the contents are not checked there.
    fs::resize_file(file, base_en->size_bytes);
    const fs::path extra = tmp / "my models";
    // This file and the next start with the same four characters. The first is 14 bytes long and
    // is refused; the second is grown to 1,000,001 bytes and is accepted.
    write_with_folders(extra / "ggml-mine.bin", "lmgg too short");
    write_with_folders(extra / "ggml-ours.bin", "lmgg");
    fs::resize_file(extra / "ggml-ours.bin", 1'000'001);

    struct Case {
        std::string toml;
        DoctorStatus status;
        std::string detail;
    };
    // With no model set, the recommended one is used and the detail says so; a blank one also ends
    // at base.en but without that remark. The folder paths stand in single quotes, which TOML
    // takes literally, so the backslashes of a Windows path are not read as escapes.
    const std::array cases{
        Case{"version = 1\n", DoctorStatus::Ok,
             "base.en at " + path_text(file) + " (the recommended one for this machine)"},
        Case{"version = 1\n[dictation]\nmodel = \"  \"\n", DoctorStatus::Ok, "base.en at " + path_text(file)},
        Case{"version = 1\n[dictation]\nmodel = \"small.en\"\n", DoctorStatus::Fail,
             "small.en is not on this machine; the first dictation downloads it into " +
                 path_text(qv::config::models_dir(dirs)) + " (or pick another in Settings)"},
        // A model of the user's own, which nothing can download: where it was looked for. A
        // file too short to be a model does not count.
        Case{"version = 1\n[dictation]\nmodel = \"mine\"\n[models]\nextra_dirs = ['" + path_text(extra) +
                 "']\n",
             DoctorStatus::Fail,
             "mine is not on this machine: no usable ggml-mine.bin in " + path_text(qv::config::models_dir(dirs)) +
                 ", " + path_text(extra) +
                 "; it is not in the catalog, so nothing can download it (put the file in one of those "
                 "folders, or pick another in Settings)"},
        Case{"version = 1\n[dictation]\nmodel = \"ours\"\n[models]\nextra_dirs = ['" + path_text(extra) +
                 "']\n",
             DoctorStatus::Ok, "ours at " + path_text(extra / "ggml-ours.bin")},
    };
    // The files stay as they are through the loop; only the settings change, so each difference
    // between the rows comes from the chosen model or the extra folders.
    for (const Case& c : cases) {
        settings(c.toml);
        auto rows = run();
        EXPECT_EQ(row(rows, "dictation model").status, c.status) << c.toml;
        EXPECT_EQ(row(rows, "dictation model").detail, c.detail) << c.toml;
    }

    // Entries of every kind count; the extra folders are listed as written.
    fs::create_directories(qv::config::models_dir(dirs) / "sub");
    settings("version = 1\n[models]\nextra_dirs = [\"/m1\", \"/m 2\"]\n");
    // The two entries are ggml-base.en.bin and the folder "sub". The extra folders do not exist,
    // yet they are listed, and their contents are not part of the count.
    EXPECT_EQ(detail("models folders"),
              path_text(qv::config::models_dir(dirs)) + " (2 in it); read-only: /m1, /m 2");

    // A machine with room for it.
    ops.facts = {8, 16000, true};
    // The fake's 8 and 16000 come back as 8 cores and 16 GB. No GPU probe has been written, so the
    // processor and the memory decide.
    EXPECT_EQ(
        detail("recommended model"),
        "small.en-q5_1 (tier C8 (8 cores, 8 GB)): 8 cores and 16 GB of RAM: Small q5 takes 2 seconds for 10 "
        "seconds of speech (Turbo would take 9)");
}

TEST_F(Doctor, RecommendationFromTheProbedGpuAndInEnglish) {
    // A dictation language besides English still gets the English model.
    settings("version = 1\n[dictation]\nlanguage = \"de\"\n");
    // "de" is set, but the model stays base.en, the same as with no settings file.
    EXPECT_TRUE(detail("dictation model").starts_with("base.en is not on this machine"))
        << detail("dictation model");
    EXPECT_TRUE(detail("recommended model").starts_with("base.en (tier C4 (small machine)): "));

    // A GPU that the speech helper found with room enough.
    write_with_folders(data() / "gpu-probe.json",
               R"({"devices":[{"id":"vulkan0","kind":"gpu","name":"Arc","memory_free_mb":8000}],"bad":[]})");
    // The fake machine still has 2 cores and 4000 MB, so the change comes from the probe file
    // alone. No model is set, so the dictation model row follows the new recommendation too.
    auto rows = run();
    EXPECT_TRUE(row(rows, "dictation model").detail.starts_with("large-v3-turbo-q5_0 is not on this machine"))
        << row(rows, "dictation model").detail;
    EXPECT_EQ(
        row(rows, "recommended model").detail,
        "large-v3-turbo-q5_0 (tier G (discrete GPU)): Arc runs Turbo \u2014 the most accurate Whisper, at "
        "about a second");
}

// Only the "gpu" kind gives an Ok row here. Both CPU kinds fail, one with fell_back true and one
// with it false. The fix is added when it has a command: "no driver." becomes "no driver. Fix:
// `get it`.", while a null command leaves the hint alone, even with steps present.
TEST_F(Doctor, SpeechStatusRow) {
    struct Case {
        std::string_view status_json;
        DoctorStatus status;
        std::string_view detail;
    };
    const std::array cases{
        Case{R"({"kind":"gpu","headline":"GPU","hint":"fast","fix":null,"fell_back":false})",
             DoctorStatus::Ok, "GPU \u2014 fast"},
        Case{R"({"kind":"cpu-no-driver","headline":"CPU","hint":"no driver.","fix":{"command":"get it",)"
             R"("steps":"s"},"fell_back":true})",
             DoctorStatus::Fail, "CPU \u2014 no driver. Fix: `get it`."},
        Case{R"({"kind":"cpu-untimed","headline":"CPU","hint":"h","fix":{"command":null,"steps":"s"},)"
             R"("fell_back":false})",
             DoctorStatus::Fail, "CPU \u2014 h"},
    };
    for (const Case& c : cases) {
        // The status sits inside an outer object, as the cached file has it. The file's presence
        // is what adds the extra row, making 18.
        write_with_folders(data() / "speech-status.json",
                   "{\"checked_ms\":1,\"status\":" + std::string(c.status_json) + "}");
        auto rows = run();
        // Has to stop the test on a wrong count, because the rows are read by index below.
        ASSERT_EQ(rows.size(), 18u);
        // Right after the speech helper's row.
        EXPECT_EQ(rows[10].label, "speech runs on");
        EXPECT_EQ(rows[10].status, c.status) << c.status_json;
        EXPECT_EQ(rows[10].detail, c.detail);
    }
}

// A probe file may be absent, broken or partly filled, and the text must still come out. Anything
// unusable counts as missing: the number 7 as a model_id gives "?", a verdict without a reason
// gives "()", and an empty object in "bad" gives "? failed: ". Verdicts come first, then failures,
// joined by "; ".
TEST_F(Doctor, LastProbeText) {
    struct Case {
        std::optional<std::string_view> file;
        std::string_view text;
    };
    const std::array cases{
        Case{std::nullopt, "not probed yet (`tolvane --stt probe` shows the GPUs and which one would run)"},
        Case{"not json", "not probed yet (`tolvane --stt probe` shows the GPUs and which one would run)"},
        Case{R"({"verdicts":[]})", "last probe: no verdict yet"},
        Case{"{}", "last probe: no verdict yet"},
        Case{R"({"verdicts":[{"model_id":"m"}]})", "last probe: m: ? ()"},
        Case{R"({"verdicts":[{"model_id":"m","verdict":{"device":"gpu0","why":"faster"}},)"
             R"({"model_id":7,"verdict":{"device":"cpu"}}],"bad":[{"name":"Arc","reason":"crashed"},{}]})",
             "last probe: m: gpu0 (faster); ?: cpu (); Arc failed: crashed; ? failed: "},
        Case{R"({"verdicts":[],"bad":[{"name":"Arc","reason":"crashed"}]})",
             "last probe: no verdict yet; Arc failed: crashed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(last_probe_text(c.file), c.text) << c.file.value_or("(none)");

    settings("version = 1\n[stt]\ndevice = \"\"\n");
    // The same text now read through the report: the probe file is found in the app's data folder,
    // and its summary follows the configured device.
    write_with_folders(data() / "gpu-probe.json", R"({"verdicts":[]})");
    EXPECT_EQ(detail("speech device"), "stt.device = ; last probe: no verdict yet");
}

TEST_F(Doctor, SpeechHelperMissing) {
    // The variable's path is reported even though nothing is there; the report does not swap in
    // another helper without saying so.
    env.set("QV_STT_BIN", path_text(tmp / "nowhere" / "qv-stt"));
    auto rows = run();
    EXPECT_EQ(row(rows, "speech helper").status, DoctorStatus::Fail);
    EXPECT_EQ(row(rows, "speech helper").detail,
              path_text(tmp / "nowhere" / "qv-stt") + " (missing: dictation cannot start)");
    // A folder of that name is no helper.
    fs::create_directories(tmp / "nowhere" / "qv-stt");
    // The path exists now, so this fails only if the check asks for a file and not merely for
    // something at that path.
    EXPECT_EQ(row(run(), "speech helper").status, DoctorStatus::Fail);
}

TEST_F(Doctor, SpeechHelperFoundOnThePath) {
    // A bare name, as the search gives when nothing else was found, is looked up on PATH.
    write_with_folders(tmp / "path-bin" / "qv-stt-on-path", "helper");
    env.set("QV_STT_BIN", "qv-stt-on-path");
    // PATH is replaced, not extended, so a program of that name elsewhere on the machine cannot be
    // found.
    env.set("PATH", path_text(tmp / "path-bin"));
    auto rows = run();
    EXPECT_EQ(row(rows, "speech helper").status, DoctorStatus::Ok);
    EXPECT_EQ(row(rows, "speech helper").detail, "qv-stt-on-path (found)");
    // This folder holds qv-stt but not the name asked for. The row turns to FAIL, so PATH is
    // looked up anew on each run.
    env.set("PATH", path_text(tmp / "bin"));
    EXPECT_EQ(row(run(), "speech helper").status, DoctorStatus::Fail);
}

// The rows that rest on the fake's answers, each turned to the opposite of the default report, and
// then the import offer and a system without autostart.
TEST_F(Doctor, NeighboursRows) {
    ops.devices.clear();
    ops.autostart_on = true;
    // The first number is the imported entries, the second the keybindings switched off, as the
    // vantrel row below prints them.
    ops.state = ImportState{12, 3};
    settings("version = 1\n[dictation]\npaste_method = \"clipboard\"\n");
    auto rows = run();
    EXPECT_EQ(row(rows, "microphones").status, DoctorStatus::Fail);
    EXPECT_EQ(row(rows, "microphones").detail,
              "no capture device: plug one in, or let desktop apps use the microphone (Settings > Privacy & "
              "security > Microphone)");
    EXPECT_EQ(row(rows, "autostart").status, DoctorStatus::Ok);
    EXPECT_EQ(row(rows, "autostart").detail, "on (HKCU\\Run\\Tolvane)");
    // The method is the setting "clipboard" under its display name; the text after the semicolon
    // is the fake's own.
    EXPECT_EQ(row(rows, "paste").detail, "method Clipboard; pasted by a test");
    // Only what works: the program refuses --migrate.
    EXPECT_EQ(row(rows, "vantrel").detail, "imported 12 entries; 3 keybinding(s) switched off");

    // The recorded import is cleared first, so that the vantrel row speaks of the offer.
    ops.state.reset();
    ops.offer = 40;
    EXPECT_EQ(detail("vantrel"),
              "found, not imported: 40 history entries; the settings window offers the import (`tolvane "
              "--settings`)");

    // A system without a Run key says so, never a FAIL.
    ops.autostart_known = false;
    rows = run();
    // The row stays in its place and is not dropped: still 17 rows, with autostart at index 5.
    // autostart_on is still true from above and has no effect.
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows[5].label, "autostart");
    EXPECT_EQ(rows[5].status, DoctorStatus::Info);
    EXPECT_EQ(rows[5].detail, "start at sign-in is not available on Linux");
}

TEST_F(Doctor, VantrelOfferIsLookedForInTheHomeFolder) {
    // Taken before the loop changes HOME. This is the folder expected whenever HOME gives no
    // usable answer.
    const auto system_home = qv::os::user_home_dir().value_or(fs::path());
    // HOME unset and HOME as a relative path must both lead to the system's home folder; only an
    // absolute path is taken as it stands, as the last part shows.
    for (std::optional<std::string> home :
         {std::optional<std::string>(), std::optional<std::string>("rel/home")}) {
        env.set("HOME", home);
        ops.homes.clear();
        run();
        // Exactly one question per run, and an ASSERT because the first entry is read next.
        ASSERT_EQ(ops.homes.size(), 1u);
        EXPECT_EQ(ops.homes[0], system_home) << home.value_or("(unset)");
    }
    env.set("HOME", path_text(tmp / "home"));
    ops.homes.clear();
    run();
    ASSERT_EQ(ops.homes.size(), 1u);
    EXPECT_EQ(ops.homes[0], tmp / "home");
}

// Without an app that answers, whatever stands at the socket's path (nothing, or a file
// left by an app that crashed), the rows say that no app runs, and a held port is another
// program's. An app that answers: the doctor program's test.
TEST_F(Doctor, HttpMirrorTrialBindWithoutAnApp) {
    // A port that a listener of this test holds.
    auto held = qv::os::TcpListener::bind_loopback(0);
    ASSERT_TRUE(held) << held.error().message;
    auto port = held->port();
    ASSERT_TRUE(port);
    settings("version = 1\n[dictation]\nhttp_mirror = true\nhttp_port = " + std::to_string(*port) + "\n");
    const fs::path socket = qv::config::control_socket_path(dirs);
    const std::string no_app = path_text(socket) + " (no app running)";
    // Where the system has no local sockets (Wine), a connect to a file left at the path
    // fails for that reason, not for want of a listener, and the row says so.
    const bool local_sockets = qv::os::LocalListener::bind(tmp / "probe.sock").has_value();
    // Without local sockets, the row for a leftover file ends in the system's own error text, so
    // only its beginning is compared and the expected row is returned in its place. With them, the
    // row passes through untouched.
    auto stale_file_row = [&] {
        const std::string row = detail("control socket");
        if (local_sockets) return row;
        const std::string failed = path_text(socket) + " (no app answers: ";
        return row.starts_with(failed) ? no_app : row;
    };
    EXPECT_EQ(detail("http mirror"),
              "on, 127.0.0.1:" + std::to_string(*port) + " (not bound: another program has the port)");
    EXPECT_EQ(detail("control socket"), no_app);
    // A plain file where the socket would be, with nobody listening behind it. It must not be
    // mistaken for a running app.
    write_with_folders(socket, "");
    EXPECT_EQ(detail("http mirror"),
              "on, 127.0.0.1:" + std::to_string(*port) + " (not bound: another program has the port)");
    EXPECT_EQ(stale_file_row(), no_app);

    // A free port is bound for a moment and given back.
    held = qv::base::fail("released");
    EXPECT_EQ(detail("http mirror"),
              "on, 127.0.0.1:" + std::to_string(*port) + " (not bound: no app running)");
    // Binding the port again proves that the report let go of it. The listener made here lasts
    // only for this statement, so the port is free for the run below.
    EXPECT_TRUE(qv::os::TcpListener::bind_loopback(*port));
    fs::remove(socket);
    EXPECT_EQ(detail("http mirror"),
              "on, 127.0.0.1:" + std::to_string(*port) + " (not bound: no app running)");
    EXPECT_EQ(detail("control socket"), no_app);
}

// The mark fills four columns and a space, the label is padded to 20 characters, and one more
// space precedes the detail. "log" therefore gets 18 spaces after it, a label of exactly 20 gets
// one, and an empty detail leaves the padding at the end of the line.
TEST(DoctorRowPrint, MarksAndPadding) {
    EXPECT_EQ(format_doctor_row({"log", "/l", DoctorStatus::Info}), "     log                  /l\n");
    EXPECT_EQ(format_doctor_row({"settings", "s", DoctorStatus::Ok}), "ok   settings             s\n");
    EXPECT_EQ(format_doctor_row({"microphones", "", DoctorStatus::Fail}), "FAIL microphones          \n");
    EXPECT_EQ(format_doctor_row({"exactly twenty chars", "d", DoctorStatus::Info}),
              "     exactly twenty chars d\n");
}

// A row is one line whatever its detail quotes from outside: line breaks, carriage
// returns, escape sequences, the next-line and line-separator characters and bytes that
// are not UTF-8 are shown as escapes; a Windows path and a quoted name stay as they are.
TEST(DoctorRowPrint, WhatADetailQuotesStaysOnItsRow) {
    struct Case {
        std::string detail;
        std::string shown;
    } cases[] = {
        {"my\nFAIL settings forged", "my\\nFAIL settings forged"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {"\x1b[2Jred\x1b]0;title\x07", "\\u{1b}[2Jred\\u{1b}]0;title\\u{7}"},
        {"x\xC2\x85y\xE2\x80\xA8z\xE2\x80\xA9", "x\\u{85}y\\u{2028}z\\u{2029}"},
        {"lone \x9b[31m", "lone \\x9b[31m"},
        {R"(C:\Users\ann\models "mine" (found))", R"(C:\Users\ann\models "mine" (found))"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_doctor_row({"dictation model", c.detail, DoctorStatus::Fail}),
                  "FAIL dictation model      " + c.shown + "\n")
            << c.detail;
}

// The search is checked against one file without an extension, a folder, and files found only by
// adding an extension. The extensions are tried on every platform, not just on Windows.
TEST(IsOnPath, Table) {
    TempDir tmp;
    write_with_folders(tmp / "a" / "tool", "x");
    fs::create_directories(tmp / "a" / "folder");
    write_with_folders(tmp / "b" / "prog.CMD", "x");
    write_with_folders(tmp / "b" / "low.exe", "x");
    write_with_folders(tmp / "b" / "other.xyz", "x");
#ifdef _WIN32
    const std::string sep = ";";
#else
    const std::string sep = ":";
#endif
    // The doubled separator leaves an empty entry between the folders; it must not keep the search
    // from reaching the second one.
    const std::string both = path_text(tmp / "a") + sep + sep + path_text(tmp / "b");
    struct Case {
        std::optional<std::string> path;
        std::optional<std::string> pathext;
        std::string_view name;
        bool found;
    };
    // With PATHEXT unset, a built-in list finds prog.CMD and low.exe but not other.xyz. A PATHEXT
    // that is set replaces that list: ".XYZ" finds "other" and no longer finds "prog".
    const std::array cases{
        Case{std::nullopt, std::nullopt, "tool", false},
        Case{both, std::nullopt, "tool", true},
        Case{both, std::nullopt, "folder", false},
        Case{both, std::nullopt, "missing", false},
        Case{both, std::nullopt, "prog", true},  // ".CMD" as written
        Case{both, std::nullopt, "low", true},   // ".EXE" in lower case
        Case{both, std::nullopt, "other", false},
        Case{both, ";;.XYZ;", "other", true},  // empty pieces skipped
        Case{both, ".XYZ", "prog", false},
        Case{"a" + sep + "b", std::nullopt, "tool", false},  // relative entries are not searched
    };
    // From the folder that holds a/tool, where a relative entry would find it.
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it has to be put back below, or later
    // tests would start from a folder that is gone.
    fs::current_path(tmp.path());
    for (const Case& c : cases) {
        // A fresh scope for each case, so no PATH or PATHEXT carries over to the next; an empty
        // optional unsets the variable.
        ScopedEnv env;
        env.set("PATH", c.path);
        env.set("PATHEXT", c.pathext);
        // An EXPECT and not an ASSERT, because leaving the test early would skip the line that
        // restores the current folder.
        EXPECT_EQ(is_on_path(c.name), c.found) << c.path.value_or("(unset)") << " " << c.name;
    }
    fs::current_path(before);
}
