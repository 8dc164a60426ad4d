// Acting on the history: exports under free names that write nothing on failure, a recording
// completed from its raw capture first, Explorer's command, imports (known ids skipped, the
// newest 100 kept, no update lost beside them), the recovery of what a crash left, and the
// file-name and local-time helpers.

#include "qv-dictation/history_export.h"

#include "qv-base/path_text.h"
#include "qv-os/files.h"
#include "qv-os/process.h"
#include "qv-testing/testing.h"
#include "wav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace qv::dictation;
using qv::dictation::testing::wav_image;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

namespace {

// GoogleTest builds a new fixture for each test, so each one starts with an empty store. The
// directory is declared first because the store and the export folder are built from its path, and
// it is destroyed last.
struct ExportFixture : ::testing::Test {
    TempDir dir;
    HistoryStore store = open_history_at(dir / "data" / "history.json", dir / "data" / "audio");
    fs::path out = dir / "Downloads";
    // 3200 bytes of samples are 1600 samples, or 100 ms at 16 kHz.
    const std::string wav = wav_image(1, 16000, 16, false, std::string(3200, '\2'));

    void SetUp() override {
        fs::create_directories(store.audio_dir());
        fs::create_directories(out);
    }
    // Builds a finished entry and also writes its recording into the fixture's own store, so a
    // test that wants the audio missing has to remove the file afterwards. The entry itself is not
    // saved until save_history is called. With the time fixed at 0, entries made here compete for
    // the same export name.
    Entry entry(std::string id, std::string text, std::optional<std::string> cleaned = std::nullopt) {
        Entry e;
        e.id = id;
        e.at_ms = 0;
        e.status = Status::done;
        e.text = std::move(text);
        e.text_normalized = std::move(cleaned);
        // The id is still needed here, which is why it was copied into the entry above and not
        // moved.
        e.audio = id + ".wav";
        write_file(store.audio_dir() / *e.audio, wav);
        return e;
    }
    // A set, because a directory is listed in no particular order.
    std::set<std::string> exported() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(out))
            names.insert(e.path().filename().string());
        return names;
    }
    // The local time at 0 depends on the machine's time zone, so the expected name is computed and
    // not written out.
    std::string base() const { return "tolvane-" + format_local_time(0); }
    // The message names the WAV file in full; the tail lists the endings of the text files written
    // beside it.
    std::string saved(const std::string& name, const std::string& tail = "") const {
        return "Saved " + qv::base::path_text(out / (name + ".wav")) + tail;
    }
};

// The three entries differ in the files they call for: a cleaned text that differs from the spoken
// one gets its own file, an equal one does not, and an empty text leaves the WAV file alone. As
// they share one time, the second and third exports move on to -1 and -2.
TEST_F(ExportFixture, WritesTheFilesTheTextsCallForUnderFreeNames) {
    ASSERT_TRUE(
        save_history(store, {entry("a", "said", "Said."), entry("same", "x", "x"), entry("silent", "")}));

    EXPECT_EQ(export_entry(store, "a", out).value(), saved(base(), " + .txt + .cleaned.txt"));
    EXPECT_TRUE(read_file(out / (base() + ".wav")) == wav);
    EXPECT_EQ(read_file(out / (base() + ".txt")), "said");
    EXPECT_EQ(read_file(out / (base() + ".cleaned.txt")), "Said.");

    EXPECT_EQ(export_entry(store, "same", out).value(), saved(base() + "-1", " + .txt"));
    EXPECT_EQ(read_file(out / (base() + "-1.txt")), "x");
    EXPECT_FALSE(fs::exists(out / (base() + "-1.cleaned.txt")));

    EXPECT_EQ(export_entry(store, "silent", out).value(), saved(base() + "-2"));
    EXPECT_EQ(exported(), (std::set<std::string>{base() + ".wav", base() + ".txt", base() + ".cleaned.txt",
                                                 base() + "-1.wav", base() + "-1.txt", base() + "-2.wav"}));
}

// The entry has no cleaned text, so the export would never write to the name that is taken. It
// moves on to -1 all the same, which keeps the files of one export from mixing with those of
// another.
TEST_F(ExportFixture, AnyOfTheThreeFilesTakesAName) {
    ASSERT_TRUE(save_history(store, {entry("a", "said")}));
    write_file(out / (base() + ".cleaned.txt"), "the user's own");
    EXPECT_EQ(export_entry(store, "a", out).value(), saved(base() + "-1", " + .txt"));
    EXPECT_EQ(read_file(out / (base() + ".cleaned.txt")), "the user's own");
}

TEST_F(ExportFixture, FailuresSayWhyAndWriteNothing) {
    Entry cleaned = entry("cleaned", "t");
    // The recording is still on disk here; it is the entry that no longer refers to it. That is a
    // different message from a named file that is missing.
    cleaned.audio.reset();
    Entry gone = entry("gone", "t");
    fs::remove(store.audio_dir() / "gone.wav");
    Entry outside = entry("outside", "t");
    // Seen from the audio folder this leads to data/outside.wav, which the next line creates. The
    // refusal therefore comes from the path leaving the audio folder, not from a missing file.
    outside.audio = "../outside.wav";
    write_file(dir / "data" / "outside.wav", wav);
    ASSERT_TRUE(save_history(store, {entry("a", "t"), cleaned, gone, outside}));
    write_file(dir / "file", "");

    struct Case {
        std::string id;
        fs::path folder;
        std::string message;
    };
    // The "cleaned" case has two things wrong, no audio and a plain file as its folder. Its
    // message shows that the audio is looked at before the folder.
    const std::vector<Case> cases = {
        {"nope", out, "no such history entry: nope"},
        {"cleaned", dir / "file", "this entry's audio has been cleaned up"},
        {"gone", out, "the audio for this entry is no longer on disk"},
        {"outside", out, "the audio for this entry is no longer on disk"},
        {"a", dir / "file", qv::base::path_text(dir / "file") + " is not a folder — nothing was exported"},
        {"a", dir / "missing",
         qv::base::path_text(dir / "missing") + " is not a folder — nothing was exported"},
    };
    for (const Case& c : cases) {
        auto result = export_entry(store, c.id, c.folder);
        ASSERT_FALSE(result) << c.id;
        EXPECT_EQ(result.error().message, c.message);
    }
    // The cases that name a usable folder must not leave a partial export in it.
    EXPECT_TRUE(exported().empty());
}

// The entry names raw.wav while only raw.raw exists. Asking for the path is enough to build the
// WAV file from the samples, here 20000 bytes or 625 ms, so callers get a path they can open.
TEST_F(ExportFixture, ARecordingLeftAsARawCaptureIsCompletedFirst) {
    Entry e = entry("raw", "");
    fs::remove(store.audio_dir() / "raw.wav");
    const std::string samples(20000, '\3');
    write_file(store.audio_dir() / "raw.raw", samples);
    ASSERT_TRUE(save_history(store, {e}));
    auto found = entry_audio_path(store, "raw");
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->entry.has_audio);
    EXPECT_EQ(found->path, store.audio_dir() / "raw.wav");
    EXPECT_TRUE(read_file(found->path) == wav_image(1, 16000, 16, false, samples));
}

// Explorer selects the file of /select,"<path>" with the path alone in quotes: the argument
// goes onto its command line as written, never quoted as a whole, here for a recording in
// a folder with a blank in its name (as under a user called John Smith).
TEST_F(ExportFixture, ExplorerGetsTheFullProgramPathAndTheSelectArgumentItReads) {
    // Makes a store with one recording in the named folder. The WAV file is written here as well
    // because entry() puts its copy into the fixture's store, not this one.
    auto store_in = [&](const std::string& folder) {
        HistoryStore in = open_history_at(dir / folder / "history.json", dir / folder / "audio");
        fs::create_directories(in.audio_dir());
        write_file(in.audio_dir() / "a.wav", wav);
        Entry e = entry("a", "t");
        EXPECT_TRUE(save_history(in, {e}));
        return in;
    };
    const HistoryStore spaced = store_in("John Smith");
    std::vector<qv::os::Command> started;
    // Keeps the command and then fails, so that no Explorer starts during the test. The error text
    // must come back inside the message checked below.
    Spawner record = [&](const qv::os::Command& c) -> qv::base::Result<qv::os::Child> {
        started.push_back(c);
        return qv::base::fail("Access is denied. (os error 5)");
    };
    const fs::path explorer = dir / "Windows" / "explorer.exe";
    const std::string wav_path = qv::base::path_text(spaced.audio_dir() / "a.wav");
    auto shown = show_in_explorer_with(spaced, "a", explorer, record);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].program, explorer);
    EXPECT_EQ(started[0].args, std::vector<std::string>{"/select,\"" + wav_path + "\""});
    // Without this flag the argument would be quoted as a whole, and the quotes around the path
    // alone would be lost.
    EXPECT_TRUE(started[0].verbatim_args);
    // The whole line as spawn hands it to the system on Windows.
    EXPECT_EQ(qv::os::windows_verbatim_command_line(qv::base::path_text(explorer), started[0].args).value(),
              "\"" + qv::base::path_text(explorer) + "\" /select,\"" + wav_path + "\"");
    EXPECT_EQ(shown.error().message, "could not open Explorer: Access is denied. (os error 5)");

    EXPECT_EQ(show_in_explorer_with(spaced, "nope", explorer, record).error().message,
              "no such history entry: nope");
    // An unknown id is refused before the spawner is called, so the count stays at one.
    EXPECT_EQ(started.size(), 1u);
#ifdef _WIN32
    // A recording named by a path written with forward slashes (an entry's absolute path, a
    // folder variable set so): Explorer selects nothing by such a path, so it gets the
    // system's own separators.
    Entry slashed = entry("s", "t");
    std::string forward = qv::base::path_text(store.audio_dir() / "s.wav");
    std::replace(forward.begin(), forward.end(), '\\', '/');
    slashed.audio = forward;
    ASSERT_TRUE(save_history(store, {slashed}));
    (void)show_in_explorer_with(store, "s", explorer, record);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].args, std::vector<std::string>{"/select,\"" +
                                                        qv::base::path_text((store.audio_dir() / "s.wav").make_preferred()) +
                                                        "\""});
#else
    EXPECT_EQ(show_in_explorer(spaced, "a").error().message,
              "could not open Explorer: not available on Linux");

    // A double quote, which no Windows file name holds, cannot be written in Explorer's
    // form: nothing starts.
    const HistoryStore quoted = store_in("say \"hi\"");
    EXPECT_EQ(show_in_explorer_with(quoted, "a", explorer, record).error().message,
              "could not open Explorer: " + qv::base::path_text(quoted.audio_dir() / "a.wav") +
                  " holds a double quote");
    EXPECT_EQ(started.size(), 1u);
#endif
}

// A store and an export folder deeper than 260 characters, under names with blanks, a comma
// and letters beyond ASCII: the recording is found and exported there, and Explorer is
// handed its whole path.
TEST_F(ExportFixture, FoldersPast260CharactersWithBlanksCommasAndOtherLetters) {
    auto level = [](char c) {
        // A level is 13 characters of name and 40 of filler. With a separator that is 54 UTF-16
        // units, so five levels add 270 and pass 260 even before the temporary folder's own path.
        return qv::base::path_from_utf8("Jo, Sm\u00efth \u97f3\u58f0 " + std::string(40, c));
    };
    fs::path deep = dir.path();
    for (char c : std::string("abcde"))
        deep /= level(c);
    // Guards the premise: with a shorter path the test would pass without reaching the long-path
    // handling.
    ASSERT_GT(deep.native().size(), 300u);
    for (const char* folder : {"audio", "Downloads"})
        ASSERT_TRUE(qv::os::create_private_dir(deep / folder)) << folder;
    const HistoryStore in = open_history_at(deep / "history.json", deep / "audio");
    // entry() below writes its recording into the fixture's store, so the deep store needs its own
    // copy. It goes through qv::os, like the other file work at this depth.
    ASSERT_TRUE(qv::os::replace_file(in.audio_dir() / "a.wav", wav));
    ASSERT_TRUE(save_history(in, {entry("a", "words")}));

    auto saved = export_entry(in, "a", deep / "Downloads");
    ASSERT_TRUE(saved) << saved.error().message;
    const fs::path exported = deep / "Downloads" / qv::base::path_from_utf8(base() + ".wav");
    EXPECT_EQ(*saved, "Saved " + qv::base::path_text(exported) + " + .txt");
    EXPECT_TRUE(qv::os::read_file(exported).value() == wav);

    std::vector<qv::os::Command> started;
    Spawner record = [&](const qv::os::Command& c) -> qv::base::Result<qv::os::Child> {
        started.push_back(c);
        return qv::base::fail("not here");
    };
    (void)show_in_explorer_with(in, "a", dir / "explorer.exe", record);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].args,
              std::vector<std::string>{"/select,\"" + qv::base::path_text(in.audio_dir() / "a.wav") + "\""});
    // TempDir's own removal lists folders through the C runtime, which cannot read this deep.
    EXPECT_TRUE(qv::os::remove_tree(dir.path() / level('a')));
}

// Unlike entry(), this writes no file and lets the test choose the time. The text "old" is what
// the concurrent test looks for in entries that nobody updated.
Entry imported(std::string id, std::uint64_t at, std::optional<std::string> audio = std::nullopt) {
    Entry e;
    e.id = std::move(id);
    e.at_ms = at;
    e.status = Status::done;
    e.text = "old";
    e.audio = std::move(audio);
    return e;
}

// The first part covers ids and order, the second the limit of 100 and what happens to the audio
// of entries that fall out.
TEST_F(ExportFixture, ImportSkipsKnownIdsSortsByTimeAndKeepsTheNewest100) {
    ASSERT_TRUE(save_history(store, {imported("kept", 50)}));
    auto added =
        import_entries(store, {imported("b", 50), imported("kept", 1), imported("a", 10), imported("a", 99)});
    ASSERT_TRUE(added);
    // Only "b" and the first "a" are added: "kept" is already in the history, and the second "a"
    // repeats an id from the same batch.
    EXPECT_EQ(*added, 2u);
    std::vector<std::string> ids;
    for (const Entry& e : load_history(store))
        ids.push_back(e.id);
    // "kept" retains its own time of 50; had the import replaced it with time 1, it would come
    // before "a". At equal times the entry already there stays ahead of the imported one.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "kept", "b"}));

    // Without its file the history counts as empty, so the second part starts afresh.
    fs::remove(store.history_path());
    const fs::path absolute = dir / "elsewhere.wav";
    write_file(absolute, "theirs");
    std::vector<Entry> many;
    // Handed over newest first, so that the ascending order afterwards must come from the import's
    // sorting.
    for (int i = 149; i >= 0; --i) {
        std::string name = std::to_string(i) + ".wav";
        write_file(store.audio_dir() / name, "wav");
        many.push_back(imported(std::to_string(i), static_cast<std::uint64_t>(i), name));
    }
    many.back().audio = qv::base::path_text(absolute);  // id 0, dropped
    added = import_entries(store, many);
    ASSERT_TRUE(added);
    // The count covers what was taken in, including the 50 entries the limit then dropped.
    EXPECT_EQ(*added, 150u);
    std::vector<Entry> after = load_history(store);
    ASSERT_EQ(after.size(), 100u);
    // Times 50 to 149 are the newest 100, oldest first.
    EXPECT_EQ(after.front().id, "50");
    EXPECT_EQ(after.back().id, "149");
    // Dropped entries take their recordings in the audio folder with them, while a file elsewhere
    // that an entry names by absolute path is left alone.
    EXPECT_FALSE(fs::exists(store.audio_dir() / "49.wav"));
    EXPECT_FALSE(fs::exists(store.audio_dir() / "1.wav"));
    EXPECT_TRUE(fs::exists(store.audio_dir() / "50.wav"));
    EXPECT_EQ(read_file(absolute), "theirs");

    // The file is put back from outside the store with the same contents, and id 50 is still
    // recognised as known.
    std::string before = read_file(store.history_path());
    fs::remove(store.history_path());
    write_file(store.history_path(), before);
    EXPECT_EQ(import_entries(store, {imported("50", 1)}).value(), 0u);
}

// Two handles on the same files stand for two users of one history. Each change loads the whole
// list and saves it again, so without a lock that holds across handles one side would overwrite
// what the other had just saved. The 40 entries stay under the limit of 100, so a missing one can
// only have been lost.
TEST_F(ExportFixture, AnImportThroughAnotherHandleLosesNoEntryUpdate) {
    HistoryStore service = open_history_at(store.history_path(), store.audio_dir());
    HistoryStore settings_import = open_history_at(store.history_path(), store.audio_dir());
    std::vector<Entry> start;
    for (int i = 0; i < 20; ++i)
        start.push_back(imported("u" + std::to_string(i), 1000 + i));
    ASSERT_TRUE(save_history(service, start));

    // The dictation service's update: lock, load, change the first match, save.
    std::thread updates([&] {
        for (int i = 0; i < 20; ++i) {
            // Held from the load to the save; releasing it in between would let an import slip in
            // and be overwritten by the older list. import_entries is called below without a lock
            // held by the test.
            std::lock_guard guard(service.lock());
            std::vector<Entry> entries = load_history(service);
            for (Entry& e : entries) {
                // Looked up by id, not by index: the imports have times 0 to 19 and sort ahead of
                // these entries at 1000 and later, so positions shift while the thread runs.
                if (e.id == "u" + std::to_string(i)) {
                    e.text = "updated";
                    break;
                }
            }
            ASSERT_TRUE(save_history(service, entries));
        }
    });
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(import_entries(settings_import, {imported("i" + std::to_string(i), i)}));
    // The history is read only after the last update has been saved.
    updates.join();

    std::vector<Entry> after = load_history(service);
    // The count would show a lost import, the texts below a lost update.
    ASSERT_EQ(after.size(), 40u);
    for (const Entry& e : after)
        EXPECT_EQ(e.text, e.id[0] == 'u' ? "updated" : "old") << e.id;
}

TEST_F(ExportFixture, RecoveryMarksWhatACrashLeftAndOnlyThat) {
    // Makes an entry as a crash would leave it, with no text and no WAV file, and with a raw
    // capture only if one is given.
    auto unfinished = [&](std::string id, Status status, std::optional<std::string> raw) {
        Entry e = imported(id, 1, id + ".wav");
        e.status = status;
        e.text = "";
        fs::remove(store.audio_dir() / (id + ".wav"));
        if (raw) write_file(store.audio_dir() / (id + ".raw"), *raw);
        return e;
    };
    Entry whole = unfinished("whole", Status::transcribing, std::nullopt);
    // Finished audio whose transcription was cut short: it counts as recovered although, at 100
    // ms, it is shorter than the raw capture that is given up below.
    write_file(store.audio_dir() / "whole.wav", wav);
    Entry no_audio = unfinished("none", Status::recording, std::nullopt);
    no_audio.audio.reset();
    // The two raw captures sit on either side of the limit. 16000 bytes are 8000 samples, exactly
    // half a second, and count as interrupted; one sample more, 16002 bytes, is enough to be
    // recovered.
    std::vector<Entry> entries = {unfinished("big", Status::recording, std::string(16002, '\1')),
                                  unfinished("small", Status::recording, std::string(16000, '\1')), whole,
                                  no_audio, imported("done", 1)};
    ASSERT_TRUE(save_history(store, entries));
    // A recording that is under way in this process has the same status as one a crash left, yet
    // recovery must leave it alone.
    NewEntry live = add_entry(store, 20);

    // Four are marked: big, small, whole and none. The finished entry and the live one are not
    // counted.
    EXPECT_EQ(recover_interrupted_entries(store), 4u);
    std::vector<Entry> after = load_history(store);
    ASSERT_EQ(after.size(), 6u);
    // In the order of the saved entries: big, small, whole, none, done.
    const std::vector<std::optional<std::string>> errors = {
        std::string(recovered_text), std::string(interrupted_text), std::string(recovered_text),
        std::string(interrupted_text), std::nullopt};
    for (std::size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(after[i].error, errors[i]) << after[i].id;
        Entry expected = entries[i];
        // The comma keeps both assignments under the if. Comparing whole entries then shows that
        // recovery changes nothing but the status and the error.
        if (errors[i]) expected.status = Status::interrupted, expected.error = errors[i];
        EXPECT_EQ(after[i], expected);
    }
    EXPECT_TRUE(read_file(store.audio_dir() / "big.wav") ==
                wav_image(1, 16000, 16, false, std::string(16002, '\1')));
    EXPECT_EQ(after[5].id, live.id);
    EXPECT_EQ(after[5].status, Status::recording);

    // A second run finds nothing to mark and must not save at all. The listener reports a save
    // even if it wrote the same text within the resolution of the file time.
    fs::file_time_type written = fs::last_write_time(store.history_path());
    std::string text = read_file(store.history_path());
    int writes = 0;
    set_history_listener(store, [&] { ++writes; });
    EXPECT_EQ(recover_interrupted_entries(store), 0u);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(read_file(store.history_path()), text);
    EXPECT_EQ(fs::last_write_time(store.history_path()), written);
}

TEST(SanitizeFileName, KeepsOnlyPortableCharacters) {
    EXPECT_EQ(sanitize_file_name("tolvane-2026-12-13-0612"), "tolvane-2026-12-13-0612");
    EXPECT_EQ(sanitize_file_name("a b_c.d-E9"), "a b_c.d-E9");
    EXPECT_EQ(sanitize_file_name("x/y\\z:*?\"<>|"), "x_y_z_______");
    // One underscore for a character, not for a byte: these three take 2, 3 and 3 bytes in UTF-8.
    EXPECT_EQ(sanitize_file_name("é—日"), "___");
    // A byte that is not valid UTF-8 becomes one underscore too. The literal is split because b is
    // a hex digit and would otherwise be read as part of the escape.
    EXPECT_EQ(sanitize_file_name(std::string("a\xff") + "b"), "a_b");
}

TEST(FormatLocalTime, HasFifteenCharactersAndCountsWholeMinutes) {
    // Seconds are dropped, so recordings from the same minute get the same name and rely on the
    // export's numbering.
    EXPECT_EQ(format_local_time(0), format_local_time(59999));
    // Only the length is checked, as the digits depend on the time zone.
    EXPECT_EQ(format_local_time(1765600000000).size(), 15u);
    // A time too large to convert gives zeros of the same width instead of failing.
    EXPECT_EQ(format_local_time(UINT64_MAX), "0000-00-00-0000");
}

}  // namespace
