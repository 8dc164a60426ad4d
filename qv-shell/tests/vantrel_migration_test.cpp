// The whole import from a Vantrel home made from the committed fixture.

#include "import/vantrel_migration.h"

#include "qv-base/json.h"
#include "qv-base/path_text.h"
#include "qv-config/settings_file.h"
#include "qv-config/settings_writer.h"
#include "qv-config/trigger.h"
#include "qv-dictation/history_updates.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace qv::shell;
using qv::base::path_text;

namespace {

// Handed to the import as its clock, so that at_ms in migration.json is known and the whole record
// can be compared byte by byte.
constexpr std::uint64_t fixed_now_ms = 1765000000000;

std::string portal_note() {
    return "note: the RemoteDesktop portal permission is not copied (it belongs to Vantrel's app id): GNOME "
           "will "
           "ask once for Tolvane";
}

// Every file below a folder, as paths relative to it.
std::set<std::string> files_below(const fs::path& root) {
    // Folders are walked in no fixed order; a set makes two listings comparable.
    std::set<std::string> out;
    std::error_code ec;
    // With the error code a missing root gives an empty set instead of an exception, and a failure
    // on the way ends the walk.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Folders are left out, so an empty one does not show in a comparison. The generic form
        // has forward slashes on Windows too, as the expected names do.
        if (!it->is_directory()) out.insert(fs::relative(it->path(), root).generic_string());
    }
    return out;
}

// Answers with the identifiers the test has put in, so a run can report keybindings as switched
// off without touching the desktop. An empty list stands for a desktop on which none was found.
class FakeSwitch final : public KeybindingSwitch {
  public:
    std::vector<std::string> ids;
    int calls = 0;
    qv::base::Result<std::vector<std::string>> switch_off() override {
        ++calls;
        return ids;
    }
};

// Every test starts from a fresh copy of the fixture home, with default settings already saved,
// and runs the import against folders below tmp. The paths in sources are worked out before that
// home exists, as only its name is needed. Members are initialised in the order they stand, so
// each path must follow the one it is built from.
class VantrelMigration : public ::testing::Test {
  public:
    qv::testing::TempDir tmp;
    fs::path home = tmp / "home";
    ImportSources sources = locate_import_sources(home);
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    fs::path app_data = qv::config::app_data_dir(dirs);
    fs::path settings_file = qv::config::settings_path(dirs);
    fs::path backup = settings_file.parent_path() / "settings.toml.pre-import.bak";

    VantrelMigration() {
        fs::copy(qv::testing::source_dir() / "qv-shell/tests/data/vantrel-home", home,
                 fs::copy_options::recursive);
        // Each refused name names a file that is there, so that only the name rule refuses
        // it. The names that Windows cannot hold are made where the system can.
        for (const char* name : {"../x.wav", "..\\x.wav", "C:x.wav", "NUL.wav"}) {
            std::error_code ec;
            fs::path at = sources.data_dir / "audio" / name;
            // Seen from the audio folder, ../x.wav is the file x.wav in the data folder itself, so
            // that is where it is made.
            if (std::string_view(name) == "../x.wav") at = sources.data_dir / "x.wav";
            // On Windows some of these names cannot be written; the failure is swallowed because
            // the import must refuse the name whether or not the file is there.
            try {
                qv::testing::write_file(at, "RIFFbad");
            } catch (const std::exception&) {
            }
        }
        // This gives the import a settings file to change and to back up. ASSERT cannot be used in
        // a constructor, since it returns from the function.
        EXPECT_TRUE(qv::config::save_user_settings(qv::config::default_settings(), dirs));
    }

    // By default Vantrel's hotkey and autostart stay as they are. A test that passes true for
    // switch_off also sets keybinding_switch on the result.
    ImportOptions options(AudioImport audio, bool switch_off = false) {
        ImportOptions o;
        o.audio = audio;
        o.switch_off = switch_off;
        o.now_ms = [] { return fixed_now_ms; };
        return o;
    }

    // Reads the program's own history file, as the import left it, not the one in Vantrel's home.
    std::vector<qv::dictation::Entry> history() {
        return qv::dictation::parse_history(qv::testing::read_file(qv::config::history_path(dirs))).value();
    }

    // A path as the record writes it: a JSON string.
    static std::string quoted(const fs::path& path) {
        // Goes through the JSON writer so that characters such as the backslashes of a Windows
        // path are escaped as they are in the record.
        return qv::base::json::write(qv::base::json::Value(path_text(path))).value();
    }

    // The exact text of migration.json after a run that switched nothing off, hence the empty
    // keybindings and the null autostart. Without a backup path the record must say null.
    std::string record(std::string_view audio, int imported, std::optional<fs::path> backup_path) {
        return "{\n  \"version\": 1,\n  \"at_ms\": " + std::to_string(fixed_now_ms) +
               ",\n  \"config_dir\": " + quoted(sources.config_dir) +
               ",\n  \"data_dir\": " + quoted(sources.data_dir) + ",\n  \"audio\": \"" + std::string(audio) +
               "\",\n  \"imported_entries\": " + std::to_string(imported) +
               ",\n  \"settings_backup\": " + (backup_path ? quoted(*backup_path) : std::string("null")) +
               ",\n  \"disabled\": {\n    \"keybindings\": [],\n    \"autostart\": null\n  }\n}";
    }
};

}  // namespace

TEST_F(VantrelMigration, EachModeFromTheFixtureHome) {
    const std::string before_settings = qv::testing::read_file(settings_file);
    // Taken once before the first mode, so the comparison at the end of each round covers all the
    // runs up to then.
    const std::set<std::string> vantrel_files = files_below(home);
    const struct {
        AudioImport audio;
        const char* word;
    } modes[] = {{AudioImport::reference, "used where it is"},
                 {AudioImport::link, "hard-linked"},
                 {AudioImport::copy, "copied"}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.word);
        // Puts everything back to the state before an import. With the history of the previous
        // mode still there, no entry would be new and the count would be 0 instead of 8; with the
        // changed settings still there, the backup could not equal before_settings.
        fs::remove_all(tmp / "data");
        fs::remove(backup);
        qv::testing::write_file(settings_file, before_settings);

        auto summary = apply_migration(sources, dirs, options(mode.audio));
        ASSERT_TRUE(summary) << summary.error().message;
        // The whole list is compared, so the order of the lines counts as well as their text. Of
        // the 8 entries 2 have audio and 5 have lost it, which leaves one that is in neither
        // count. Only the word for the mode differs between the three rounds.
        const std::vector<std::string> expected = {
            "models: reading " + path_text(sources.data_dir / "models") + " in place (nothing copied)",
            "settings: 20 changed in " + path_text(settings_file),
            "note: the second shortcut for the widget (<Super>w) is not carried over: the orb has no summon "
            "key",
            "note: the clean-up mode \"pro\" (Vantrel's large clean-up model on the CPU, 1.29 GB resident) "
            "is not "
            "in Tolvane 1.0; it is now \"lite\" (fillers and stutters only)",
            "note: the orb now appears while you dictate instead of staying on screen (orb.visible = "
            "\"always\" "
            "brings the old behaviour back, at 40 MB)",
            "note: the wide pill style is not carried over; the orb is a circle",
            portal_note(),
            std::string("history: 8 entries imported, 2 with audio (") + mode.word +
                "), 5 whose audio is gone",
            "hotkey and autostart of Vantrel left as they are (add --disable-vantrel to switch them off; "
            "Vantrel's "
            "own Ctrl+Space then no longer competes)",
        };
        EXPECT_EQ(*summary, expected);

        // settings.toml holds Vantrel's values; the backup the file as it was.
        auto loaded = qv::config::load_user_settings(dirs);
        ASSERT_TRUE(loaded);
        const qv::config::Settings& s = loaded->settings;
        // Both sides are in canonical form, so the test does not depend on how the trigger is
        // spelled in the settings file.
        EXPECT_EQ(s.shortcuts.dictate,
                  qv::config::format_trigger_canonical(*qv::config::parse_trigger("<Control><Alt>d")));
        EXPECT_EQ(s.dictation.language, "de");
        EXPECT_EQ(s.dictation.vocabulary, "Tolvane, Vantrel");
        EXPECT_EQ(s.dictation.http_port, 8080);
        EXPECT_TRUE(s.dictation.http_mirror);
        EXPECT_EQ(s.dictation.model, "small-q5_1");
        EXPECT_EQ(s.dictation.input_device_label, "USB microphone");
        EXPECT_EQ(s.orb.corner, qv::config::Corner::top_left);
        EXPECT_EQ(s.orb.margin, 32);
        EXPECT_EQ(s.orb.x, 100);
        // The models are read where they are in every mode, so the full path of Vantrel's folder
        // has to be in the settings.
        EXPECT_EQ(s.models.extra_dirs, std::vector<std::string>{path_text(sources.data_dir / "models")});
        EXPECT_EQ(qv::testing::read_file(backup), before_settings);

        // The history: recordings by the mode, the refused and missing ones cleared.
        auto entries = history();
        // Stops here if the number is wrong, because the checks below index entries up to 7.
        ASSERT_EQ(entries.size(), 8u);
        std::vector<std::optional<std::string>> audio;
        for (const auto& e : entries)
            audio.push_back(e.audio);
        const bool by_reference = mode.audio == AudioImport::reference;
        // By reference an entry keeps the full path into Vantrel's folder. Linked and copied
        // recordings lie in the program's own audio folder, and the entry holds the bare file
        // name.
        const std::optional<std::string> a =
            by_reference ? path_text(sources.data_dir / "audio" / "a.wav") : std::string("a.wav");
        const std::optional<std::string> b =
            by_reference ? path_text(sources.data_dir / "audio" / "b.wav") : std::string("b.wav");
        // Only the first two keep a recording. The other six are the five counted as gone and the
        // one in neither count.
        EXPECT_EQ(audio,
                  (std::vector<std::optional<std::string>>{a, b, std::nullopt, std::nullopt, std::nullopt,
                                                           std::nullopt, std::nullopt, std::nullopt}));
        EXPECT_EQ(entries[1].text, "second with audio");
        EXPECT_EQ(entries[7].error, "no speech");

        // Nothing written outside the program's folders, nothing of Vantrel's changed.
        std::set<std::string> written = {"tolvane/history.json", "tolvane/migration.json"};
        // By reference no audio file may appear. The list is complete, so a temporary file left
        // behind would fail the comparison as well.
        if (!by_reference) written.insert({"tolvane/audio/a.wav", "tolvane/audio/b.wav"});
        EXPECT_EQ(files_below(tmp / "data"), written);
        if (!by_reference) {
            EXPECT_EQ(qv::testing::read_file(app_data / "audio" / "b.wav"), "RIFFb");
        }
        EXPECT_EQ(files_below(home), vantrel_files);
        EXPECT_EQ(qv::testing::read_file(app_data / "migration.json"),
                  record(qv::shell::audio_import_name(mode.audio), 8, backup));
    }
}

TEST_F(VantrelMigration, ASecondRunMakesNoBackupAndAddsNothing) {
    ASSERT_TRUE(apply_migration(sources, dirs, options(AudioImport::copy)));
    // The backup must go on holding the settings from before the first import. A second one
    // written over it would hold the imported values, and the user's own would be lost.
    const std::string first_backup = qv::testing::read_file(backup);
    auto again = apply_migration(sources, dirs, options(AudioImport::copy));
    ASSERT_TRUE(again) << again.error().message;
    // The history line is the last but one, before the line on hotkey and autostart. Only the
    // number of imported entries drops to 0; the two audio counts are the same as in the first
    // run.
    EXPECT_EQ((*again)[again->size() - 2],
              "history: 0 entries imported, 2 with audio (copied), 5 whose audio is gone");
    EXPECT_EQ(qv::testing::read_file(backup), first_backup);
    // The record describes the latest run, so it now says 0 entries and null for the backup,
    // although the file from the first run is still there.
    EXPECT_EQ(qv::testing::read_file(app_data / "migration.json"), record("copy", 0, std::nullopt));
    EXPECT_EQ(history().size(), 8u);
    // The models folder is named again but listed once.
    const std::string models = path_text(sources.data_dir / "models");
    EXPECT_EQ(again->front(), "models: reading " + models + " in place (nothing copied)");
    auto loaded = qv::config::load_user_settings(dirs);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->settings.models.extra_dirs, std::vector<std::string>{models});
}

// A recording of the same name already in the program's audio folder is the user's: it is
// neither replaced nor linked over; the others are linked or copied as the mode says.
TEST_F(VantrelMigration, ARecordingAlreadyThereIsKept) {
    // Using recordings where they are puts no file into the audio folder, so only these two modes
    // can meet one of the same name.
    for (AudioImport audio : {AudioImport::link, AudioImport::copy}) {
        SCOPED_TRACE(std::string(audio_import_name(audio)));
        fs::remove_all(tmp / "data");
        fs::create_directories(app_data / "audio");
        // Must be there before the import runs; its text differs from Vantrel's RIFFa, so a
        // replacement would show.
        qv::testing::write_file(app_data / "audio" / "a.wav", "mine");
        auto summary = apply_migration(sources, dirs, options(audio));
        ASSERT_TRUE(summary) << summary.error().message;
        EXPECT_EQ(qv::testing::read_file(app_data / "audio" / "a.wav"), "mine");
        // Checks the other direction too: the user's text must not have ended up in Vantrel's
        // recording.
        EXPECT_EQ(qv::testing::read_file(sources.data_dir / "audio" / "a.wav"), "RIFFa");
        EXPECT_EQ(qv::testing::read_file(app_data / "audio" / "b.wav"), "RIFFb");
#ifndef _WIN32
        // A link is the same file as Vantrel's; a copy is a file of its own.
        EXPECT_EQ(fs::equivalent(app_data / "audio" / "b.wav", sources.data_dir / "audio" / "b.wav"),
                  audio == AudioImport::link);
#endif
    }
}

TEST_F(VantrelMigration, OnlyAHistoryLeavesTheSettingsAlone) {
    fs::remove(sources.config_dir / "settings.json");
    const std::string before = qv::testing::read_file(settings_file);
    auto summary = apply_migration(sources, dirs, options(AudioImport::reference));
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary->front(), "settings: none found");
    // Three lines instead of the nine of a full import: the models line and the notes are missing
    // along with the settings.
    EXPECT_EQ(summary->size(), 3u);
    EXPECT_EQ(qv::testing::read_file(settings_file), before);
    EXPECT_FALSE(fs::exists(backup));
}

// migration.json records what an earlier run switched off; one that cannot be read (a
// folder in its place fails every read, as a file another program holds does) is kept.
TEST_F(VantrelMigration, ARecordThatCannotBeReadIsNotWrittenOver) {
    fs::create_directories(app_data / "migration.json");
    auto summary = apply_migration(sources, dirs, options(AudioImport::copy));
    ASSERT_FALSE(summary);
    EXPECT_TRUE(summary.error().message.starts_with(path_text(app_data / "migration.json") +
                                                    " cannot be read, so it is not overwritten: "))
        << summary.error().message;
    EXPECT_TRUE(fs::is_directory(app_data / "migration.json"));
}

TEST_F(VantrelMigration, FailuresStopWithTheirTexts) {
    {
        // A home without any Vantrel folder. The data folder is still unused at this point, so no
        // earlier record plays a part.
        qv::testing::TempDir empty;
        auto nothing = apply_migration(locate_import_sources(empty.path()), dirs, options(AudioImport::copy));
        ASSERT_FALSE(nothing);
        const ImportSources none = locate_import_sources(empty.path());
        EXPECT_EQ(nothing.error().message, "no Vantrel settings or history under " +
                                               path_text(none.config_dir) + " and " +
                                               path_text(none.data_dir));
    }
    // The history in this home is still good, but settings that cannot be parsed stop the whole
    // import before a backup or a record is written.
    qv::testing::write_file(sources.config_dir / "settings.json", "{nope");
    auto bad = apply_migration(sources, dirs, options(AudioImport::copy));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with(path_text(sources.config_dir / "settings.json") +
                                                " is not valid JSON: "))
        << bad.error().message;
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(app_data / "migration.json"));

    // The broken settings have to go first, or the run would stop at them again and never reach
    // the history's error. An object is valid JSON but not a list of entries.
    fs::remove(sources.config_dir / "settings.json");
    qv::testing::write_file(sources.data_dir / "history.json", "{}");
    auto not_history = apply_migration(sources, dirs, options(AudioImport::copy));
    ASSERT_FALSE(not_history);
    EXPECT_TRUE(not_history.error().message.starts_with(path_text(sources.data_dir / "history.json") +
                                                        " is not a Vantrel history: "));
    EXPECT_FALSE(fs::exists(app_data / "migration.json"));
}

TEST_F(VantrelMigration, ACorruptSettingsFileIsKeptInTheBackupAndMovedAside) {
    qv::testing::write_file(settings_file, "this is [not toml");
    auto summary = apply_migration(sources, dirs, options(AudioImport::reference));
    ASSERT_TRUE(summary) << summary.error().message;
    // The backup takes the bytes as they are, so even a file that does not parse is preserved.
    EXPECT_EQ(qv::testing::read_file(backup), "this is [not toml");
    bool moved_aside = false;
    // The rest of the name after the prefix is not fixed, so the folder is searched. Finding the
    // name is not enough: the file must also hold the old text.
    for (const auto& entry : fs::directory_iterator(settings_file.parent_path())) {
        if (entry.path().filename().string().starts_with("settings.toml.unreadable-")) {
            moved_aside = qv::testing::read_file(entry.path()) == "this is [not toml";
        }
    }
    EXPECT_TRUE(moved_aside);
    auto loaded = qv::config::load_user_settings(dirs);
    ASSERT_TRUE(loaded);
    // The import does not stop at the broken file: the values are in a new settings.toml that
    // loads.
    EXPECT_EQ(loaded->settings.dictation.language, "de");
}

TEST_F(VantrelMigration, SwitchOffRecordsTheKeybindingsAndTheRename) {
    FakeSwitch keys;
    ImportOptions o = options(AudioImport::reference, true);
    // The options hold only a pointer, so keys has to outlive the runs, and changing keys.ids
    // between them changes what the next run is told.
    o.keybinding_switch = &keys;
    auto summary = apply_migration(sources, dirs, o);
    ASSERT_TRUE(summary) << summary.error().message;
    const fs::path renamed = home / ".config/autostart/vantrel.desktop.disabled-by-tolvane";
    // The fake still has no identifiers here, which is reported in the summary and is not an
    // error.
    EXPECT_EQ((*summary)[summary->size() - 2], "hotkey: Vantrel's GNOME keybinding was not in the list");
    EXPECT_EQ(summary->back(), "autostart: Vantrel's entry renamed to " + path_text(renamed));
    EXPECT_TRUE(fs::exists(renamed));
    auto state = load_migration_state(dirs);
    ASSERT_TRUE(state);
    ASSERT_TRUE(state->disabled.autostart);
    EXPECT_EQ(state->disabled.autostart->paths[1], renamed);

    // Again, with nothing left to rename: the pair recorded earlier stays.
    keys.ids = {"custom0"};
    summary = apply_migration(sources, dirs, o);
    ASSERT_TRUE(summary);
    // Vantrel's entry no longer has its original name, so there is no autostart line and the
    // hotkey line is the last. The record must still carry the rename of the first run, or undoing
    // could not put it back.
    EXPECT_EQ(summary->back(), "hotkey: switched off 1 of Vantrel's GNOME keybinding(s)");
    state = load_migration_state(dirs);
    ASSERT_TRUE(state && state->disabled.autostart);
    EXPECT_EQ(state->disabled.keybindings, std::vector<std::string>{"custom0"});

    // Identifiers already recorded, or returned twice, are recorded once.
    keys.ids = {"custom1", "custom0", "custom1"};
    ASSERT_TRUE(apply_migration(sources, dirs, o));
    state = load_migration_state(dirs);
    ASSERT_TRUE(state);
    // custom0 was recorded by the run before, and this one returned custom1, custom0, custom1,
    // which together make two identifiers.
    EXPECT_EQ(state->disabled.keybindings, (std::vector<std::string>{"custom0", "custom1"}));
}

TEST_F(VantrelMigration, ARenameThatFailsStillRecordsTheKeybindings) {
    FakeSwitch keys;
    keys.ids = {"custom0", "custom1"};
    const fs::path renamed = home / ".config/autostart/vantrel.desktop.disabled-by-tolvane";
    // A folder with a file in it at the new name makes the rename fail whatever rights the user
    // has, after the keybindings have been switched off.
    fs::create_directories(renamed);
    qv::testing::write_file(renamed / "keep", "x");
    ImportOptions o = options(AudioImport::reference, true);
    o.keybinding_switch = &keys;
    auto summary = apply_migration(sources, dirs, o);
    ASSERT_FALSE(summary);
    const std::string start = "could not rename " + path_text(sources.autostart_entry) + " (";
    // The system's own reason stands between the two parts and differs between platforms, so only
    // the beginning and the end are compared.
    EXPECT_TRUE(summary.error().message.starts_with(start)) << summary.error().message;
    EXPECT_TRUE(summary.error().message.ends_with(
        "); the keybinding is switched off and recorded: `tolvane --migrate undo` puts it back"));
    // The run reports an error, yet the record has to be there, as undo needs it to know which
    // keybindings to put back. No rename took place, so none may be recorded.
    auto state = load_migration_state(dirs);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->disabled.keybindings, (std::vector<std::string>{"custom0", "custom1"}));
    EXPECT_EQ(state->disabled.autostart, std::nullopt);
    EXPECT_TRUE(fs::exists(sources.autostart_entry));
}

TEST_F(VantrelMigration, AWriterOfTheSettingsWaitsForTheImport) {
    std::atomic<bool> writer_waiting = false;
    std::atomic<bool> writer_done = false;
    // Declared outside the hook because the thread has to outlive it. Joining it inside the hook
    // would hang: the writer waits for the lock that the import holds until the hook has returned
    // and the settings are saved.
    std::thread writer;
    ImportOptions o = options(AudioImport::reference);
    o.after_settings_load = [&] {
        writer = std::thread([&] {
            // Set before the write is tried, so it shows only that the thread is running, not that
            // it is already held up by the lock.
            writer_waiting = true;
            // The remote-access switch's own write, under the program's writer lock.
            EXPECT_TRUE(
                qv::config::edit_user_settings(dirs, [](qv::config::Settings& s) { s.hub.enabled = true; }));
            writer_done = true;
        });
        while (!writer_waiting)
            std::this_thread::yield();
        // Gives the writer time to get through if nothing holds it back. While the lock is held it
        // cannot finish however long this takes, so a slow machine does not make a correct import
        // fail.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(writer_done) << "the writer did not wait for the import";
    };
    ASSERT_TRUE(apply_migration(sources, dirs, o));
    // The writer goes on only after the import has let go of the lock, so its change is sure to be
    // in the file only after the join.
    writer.join();
    auto loaded = qv::config::load_user_settings(dirs);
    ASSERT_TRUE(loaded);
    // Both changes must have survived. An import saving over a newer file would lose hub.enabled,
    // and a writer that had loaded the old settings would lose the language.
    EXPECT_TRUE(loaded->settings.hub.enabled);
    EXPECT_EQ(loaded->settings.dictation.language, "de");
}

TEST_F(VantrelMigration, ADictationsUpdatesRacingTheImportAreAllKept) {
    qv::dictation::HistoryStore dictation_store = qv::dictation::open_history(dirs);
    qv::dictation::NewEntry live = qv::dictation::add_entry(dictation_store, 25);
    // Starts before the import, so that notes are being added while the import reads and rewrites
    // the same history file.
    std::thread updates([&] {
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(qv::dictation::append_entry_note(dictation_store, live.id, std::to_string(i)));
    });
    auto summary = apply_migration(sources, dirs, options(AudioImport::reference));
    // Joined before the ASSERT, which may return from the test; destroying a thread that is still
    // joinable ends the program.
    updates.join();
    ASSERT_TRUE(summary) << summary.error().message;
    auto entries = history();
    // The 8 from the fixture and the live one.
    EXPECT_EQ(entries.size(), 9u);
    std::string notes;
    for (const auto& e : entries)
        if (e.id == live.id) notes = e.note.value_or("");
    // Notes are joined with a semicolon and a space in the order they were added. A number missing
    // here would mean that the import had written back a history read before that note.
    EXPECT_EQ(notes, "0; 1; 2; 3; 4; 5; 6; 7; 8; 9; 10; 11; 12; 13; 14; 15; 16; 17; 18; 19");
}

TEST(VantrelRecordingNames, OnlyOnePlainNameOnEverySystem) {
    // These only resemble the names Windows reserves: neither 0 nor 10 counts as a port number
    // here, and CONSOLE merely begins with CON.
    for (const char* name : {"a.wav", "1700000001000.wav", "COM0.wav", "LPT10.wav", "CONSOLE.wav"})
        EXPECT_TRUE(is_plain_recording_name(name)) << name;
    // Refused are empty and dot names, names with a slash, backslash or drive letter, and the
    // Windows device names. A device name counts in upper or lower case and with whatever follows
    // the first dot, so con.wav.bak and aux.tar.gz are refused like CON and AUX. The rule is the
    // same on every system, not only on Windows.
    for (const char* name : {"", ".", "..", "../x.wav", "..\\x.wav", "C:x.wav", "/abs.wav", "NUL.wav", "nul",
                             "Con.txt", "con.wav.bak", "aux.tar.gz", "com1.wav", "LPT9", "a/b.wav"})
        EXPECT_FALSE(is_plain_recording_name(name)) << name;
}
