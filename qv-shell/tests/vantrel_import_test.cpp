// Vantrel's files, the import offer and migration.json.

#include "import/vantrel_import.h"

#include "qv-base/path_text.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;
using namespace qv::shell;

namespace {

// Exactly two entries; the count of 2 in the expected offers below comes from here.
constexpr const char* history2 =
    R"([{"id":"1","atMs":1,"status":"done","text":"a"},{"id":"2","atMs":2,"status":"done","text":"b"}])";

// The exact bytes the renderer must give: two-space indent, this key order and no newline at the
// end. The refusal cases further down cut and replace exact substrings of this text, so a change
// of spacing or of a value here has to be made there too.
constexpr const char* state_json = R"({
  "version": 1,
  "at_ms": 1700000000000,
  "config_dir": "/h/.config/vantrel",
  "data_dir": "/h/.local/share/vantrel",
  "audio": "copy",
  "imported_entries": 7,
  "settings_backup": "/c/settings.toml.pre-import.bak",
  "disabled": {
    "keybindings": [
      "custom0",
      "custom3"
    ],
    "autostart": [
      "/h/.config/autostart/vantrel.desktop",
      "/h/.config/autostart/vantrel.desktop.disabled-by-tolvane"
    ]
  }
})";

// Members are initialised in the order they stand, so tmp has to come first and app_data after
// dirs. GoogleTest builds a new fixture for each test, so no test sees files that another one
// left.
class VantrelImport : public ::testing::Test {
  public:
    qv::testing::TempDir tmp;
    ImportSources sources = locate_import_sources(tmp / "home");
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    fs::path app_data = qv::config::app_data_dir(dirs);

    // Makes the parent folders first, so a case can name a file deep below the home or data folder
    // without further setup.
    void put(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        qv::testing::write_file(path, text);
    }
};

}  // namespace

TEST_F(VantrelImport, SourcesAreBelowTheHomeFolder) {
    ImportSources s = locate_import_sources("/home/ann");
    EXPECT_EQ(s.config_dir, fs::path("/home/ann/.config/vantrel"));
    EXPECT_EQ(s.data_dir, fs::path("/home/ann/.local/share/vantrel"));
    EXPECT_EQ(s.autostart_entry, fs::path("/home/ann/.config/autostart/vantrel.desktop"));
}

// Each case: what the home and the data folder hold, then what checking and offering give.
TEST_F(VantrelImport, OfferByWhatIsThere) {
    // The value in check must hold both before and after offering, while offer is the result of
    // the first call alone. In ImportOffer the number counts history entries and the flag tells
    // whether a settings file was found: only history.json gives {2, false}, only settings.json
    // gives {0, true}.
    struct Case {
        const char* name;
        std::function<void(VantrelImport&)> arrange;
        std::optional<ImportOffer> check;
        std::optional<ImportOffer> offer;
        bool offered_marker;
    };
    auto settings = [](VantrelImport& t) { t.put(t.sources.config_dir / "settings.json", "{}"); };
    auto history = [](VantrelImport& t) { t.put(t.sources.data_dir / "history.json", history2); };
    // An unparseable history still counts as something to import, with 0 entries. The marker
    // migration-offered silences only the one-time offer; migration-dismissed and a readable
    // migration.json silence the window's check as well. For the dismissal mere existence is
    // enough, so a folder of that name works too, whereas a folder named settings.json is not
    // taken for settings.
    const Case cases[] = {
        {"nothing of Vantrel", [](VantrelImport&) {}, std::nullopt, std::nullopt, false},
        {"only history.json", history, ImportOffer{2, false}, ImportOffer{2, false}, true},
        {"history.json not parseable",
         [](VantrelImport& t) { t.put(t.sources.data_dir / "history.json", "[{"); }, ImportOffer{0, false},
         ImportOffer{0, false}, true},
        {"a folder named settings.json",
         [](VantrelImport& t) { fs::create_directories(t.sources.config_dir / "settings.json"); },
         std::nullopt, std::nullopt, false},
        {"both files",
         [&](VantrelImport& t) {
             settings(t);
             history(t);
         },
         ImportOffer{2, true}, ImportOffer{2, true}, true},
        {"offered at an earlier start",
         [&](VantrelImport& t) {
             settings(t);
             t.put(t.app_data / "migration-offered", "");
         },
         ImportOffer{0, true}, std::nullopt, true},
        {"a folder named migration-dismissed",
         [&](VantrelImport& t) {
             settings(t);
             fs::create_directories(t.app_data / "migration-dismissed");
         },
         std::nullopt, std::nullopt, false},
        {"imported",
         [&](VantrelImport& t) {
             settings(t);
             t.put(t.app_data / "migration.json", state_json);
         },
         std::nullopt, std::nullopt, false},
        {"a damaged record offers again",
         [&](VantrelImport& t) {
             settings(t);
             t.put(t.app_data / "migration.json", "{\"version\": 1");
         },
         ImportOffer{0, true}, ImportOffer{0, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so a marker or record left by the case before would
        // suppress the next offer. Removing a path that is not there is no error, which covers the
        // first round.
        fs::remove_all(tmp.path() / "home");
        fs::remove_all(tmp.path() / "data");
        c.arrange(*this);
        // The check has to run before the offer, because offering writes the marker; this shows
        // the answer on untouched folders.
        EXPECT_EQ(check_migration_offer(sources, dirs), c.check);
        EXPECT_EQ(offer_migration_once(sources, dirs), c.offer);
        EXPECT_EQ(fs::exists(app_data / "migration-offered"), c.offered_marker);
        // A second start offers nothing, while the window's check still does.
        EXPECT_EQ(offer_migration_once(sources, dirs), std::nullopt);
        EXPECT_EQ(check_migration_offer(sources, dirs), c.check);
    }
}

TEST_F(VantrelImport, DismissalIsKeptAndMayBeRepeated) {
    put(sources.data_dir / "history.json", history2);
    ASSERT_TRUE(dismiss_migration(dirs));
    // The marker is already there by now, and dismissing again must still report success.
    ASSERT_TRUE(dismiss_migration(dirs));
    EXPECT_TRUE(fs::is_regular_file(app_data / "migration-dismissed"));
    EXPECT_EQ(check_migration_offer(sources, dirs), std::nullopt);

    // A regular file where a parent folder is needed makes creating anything below it fail,
    // whatever rights the user running the test has.
    qv::testing::write_file(tmp / "blocker", "");
    qv::config::Dirs blocked = dirs;
    blocked.data = tmp / "blocker" / "data";
    EXPECT_FALSE(dismiss_migration(blocked));
}

TEST_F(VantrelImport, RecordRoundTripsWithTheseBytes) {
    State state = new_migration_state(locate_import_sources("/h"), AudioImport::copy, 7,
                                      fs::path("/c/settings.toml.pre-import.bak"), {}, 1700000000000);
    state.disabled.keybindings = {"custom0", "custom3"};
    // The pair holds the original path first and the renamed one second.
    state.disabled.autostart =
        qv::dictation::JsonPathPair{{fs::path("/h/.config/autostart/vantrel.desktop"),
                                     fs::path("/h/.config/autostart/vantrel.desktop.disabled-by-tolvane")}};
#ifndef _WIN32
    // The bytes are compared only where paths are written with forward slashes; the round trip
    // below runs on every system.
    EXPECT_EQ(render_migration_state(state), state_json);
#endif
    ASSERT_TRUE(save_migration_state(dirs, state));
    EXPECT_EQ(load_migration_state(dirs), state);

    // Values that are not set must be written as null and not left out, and must come back as
    // equal to the state that was saved.
    state.settings_backup.reset();
    state.disabled = {};
    ASSERT_TRUE(save_migration_state(dirs, state));
    std::string text = qv::testing::read_file(app_data / "migration.json");
    EXPECT_NE(text.find("\"settings_backup\": null,"), std::string::npos);
    EXPECT_NE(text.find("\"autostart\": null"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(load_migration_state(dirs), state);
}

TEST_F(VantrelImport, RecordReadingToleratesExtrasAndRefusesGaps) {
    std::string full = state_json;
    // Each piece passed in starts with the line break and indent, so one whole line goes and the
    // rest stays valid JSON. If the piece is not found, erase throws, so an edited state_json
    // cannot leave a case testing the full text unnoticed.
    auto without = [&](std::string_view line) {
        std::string text = full;
        text.erase(text.find(line), line.size());
        return text;
    };
    struct Case {
        std::string text;
        bool loads;
    };
    // Unknown keys are ignored, and settings_backup and autostart may be missing; the other keys
    // left out here make the record unreadable, as do an unknown audio word, a version given as a
    // string and a negative count. 4294967296 is 2^32, which would become 0 if it were cut to 32
    // bits, so it has to be refused by range. The lengths 6, 12 and 21 are those of the text being
    // replaced.
    const Case cases[] = {
        {full, true},
        {"{\"extra\": [1],\n" + full.substr(1), true},
        {without("\n  \"settings_backup\": \"/c/settings.toml.pre-import.bak\","), true},
        {without("\n  \"audio\": \"copy\","), false},
        {without("\n  \"version\": 1,"), false},
        {without("\n  \"imported_entries\": 7,"), false},
        {std::string(full).replace(full.find("\"copy\""), 6, "\"move\""), false},
        {std::string(full).replace(full.find("\"version\": 1"), 12, "\"version\": \"1\""), false},
        {std::string(full).replace(full.find("\"version\": 1"), 12, "\"version\": 4294967296"), false},
        {std::string(full).replace(full.find("\"imported_entries\": 7"), 21, "\"imported_entries\": -7"),
         false},
        {R"({"version":1,"at_ms":1,"config_dir":"a","data_dir":"b","audio":"link","imported_entries":0,
            "disabled":{"keybindings":[]}})",
         true},
        {R"({"version":1,"at_ms":1,"config_dir":"a","data_dir":"b","audio":"link","imported_entries":0,
            "disabled":{"autostart":null}})",
         false},
        {R"({"version":1,"at_ms":1,"config_dir":"a","data_dir":"b","audio":"link","imported_entries":0})",
         false},
        {"[]", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        put(app_data / "migration.json", c.text);
        EXPECT_EQ(load_migration_state(dirs).has_value(), c.loads);
    }
    fs::remove(app_data / "migration.json");
    EXPECT_EQ(load_migration_state(dirs), std::nullopt);
    std::optional<State> loaded;
    put(app_data / "migration.json",
        without("\n  \"settings_backup\": \"/c/settings.toml.pre-import.bak\","));
    loaded = load_migration_state(dirs);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->settings_backup, std::nullopt);
}

TEST_F(VantrelImport, VantrelsFilesAndTheirErrors) {
    const fs::path settings = sources.config_dir / "settings.json";
    const fs::path history = sources.data_dir / "history.json";
    EXPECT_EQ(read_vantrel_settings(settings), std::nullopt);
    // The fallback holds one entry, so a size of 0 proves that a missing file is read as an empty
    // history and not as an error.
    EXPECT_EQ(read_vantrel_history(history).value_or(std::vector<qv::dictation::Entry>{{}}).size(), 0u);

    put(settings, "{\"a\": 1,}");
    auto bad = read_vantrel_settings(settings);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with(qv::base::path_text(settings) + " is not valid JSON: "))
        << bad.error().message;
    // Reading the settings checks only that the text is JSON, not its shape, so an array passes.
    // The empty fallback makes an error fail this check too.
    put(settings, "[1]");
    EXPECT_TRUE(read_vantrel_settings(settings).value_or(std::nullopt).has_value());

    // Valid JSON, but an object where a list of entries is expected, so the message differs from
    // the one for a syntax error.
    put(history, "{\"id\": 1}");
    auto not_history = read_vantrel_history(history);
    ASSERT_FALSE(not_history);
    EXPECT_TRUE(
        not_history.error().message.starts_with(qv::base::path_text(history) + " is not a Vantrel history: "))
        << not_history.error().message;

    fs::remove(history);
    // A folder in the file's place exists but cannot be read as a file, which must be an error,
    // unlike a file that is missing.
    fs::create_directories(history);
    auto folder = read_vantrel_history(history);
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().message.starts_with("cannot read " + qv::base::path_text(history) + ": "))
        << folder.error().message;
}
