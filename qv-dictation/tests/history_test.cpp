// The history store over files whose steps can be made to fail: the file's exact form, lenient
// keys, unreadable files moved aside and never replaced (nor a good file another writer put in
// their place), write failures by step, ids within one millisecond, pruning, removal of the
// store's own recordings only, listing, deletion, and handles of one path sharing a lock.

#include "qv-dictation/history.h"
#include "qv-dictation/history_export.h"
#include "qv-dictation/history_updates.h"

#include "qv-base/log_capture.h"
#include "qv-base/path_text.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace qv::dictation;
using qv::base::CapturedRecord;
using qv::base::LogLevel;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

namespace {

// The system's files, with steps that can be made to fail.
class FaultyFiles : public HistorySystem {
  public:
    // Stays on until a test clears it, as fail_read and fail_replace do. While it is on, an
    // unparsable file cannot leave its place, so the store has to refuse the write.
    bool fail_move = false;
    // Fails each read while it is set, however often the store tries. failing_reads is the milder
    // fault: it counts down and then lets reads through.
    bool fail_read = false;
    // Reads that fail before the next one works.
    int failing_reads = 0;
    // The pauses of the store's tries, none of them waited.
    int pauses = 0;
    // When set, the clock stands still, so two additions compete for the same id and a test can
    // know ids and the names of files moved aside beforehand. When empty, the base class's clock
    // is used.
    std::optional<std::uint64_t> clock;

    std::uint64_t now_ms() override { return clock ? *clock : HistorySystem::now_ms(); }
    // The step that a replacement is to report as failed. It holds for each write until reset, so
    // a test that wants a later write to succeed must clear it.
    std::optional<qv::os::ReplaceStep> fail_replace;

    // Runs once, right after the next read: another writer's turn.
    std::function<void()> after_read;

    // The lasting fault is looked at first, so failing_reads is not used up while fail_read is on.
    // Neither fault reaches the disk or runs after_read.
    qv::base::Result<std::optional<std::string>> read(const fs::path& path) override {
        if (fail_read) return qv::base::fail("injected read fault");
        if (failing_reads > 0) {
            --failing_reads;
            return qv::base::fail("injected read fault");
        }
        // The text is taken before the hook runs, so the caller gets the old contents while the
        // disk already holds the other writer's. Exchanging the hook for null before calling it
        // keeps a second read, even one made by the hook itself, from running it again.
        auto text = system_history()->read(path);
        if (auto writer = std::exchange(after_read, nullptr)) writer();
        return text;
    }
    // An injected fault returns before the disk is touched, so the file stays under its own name.
    // Otherwise the text that was read goes along with the paths, since the file may have changed
    // after that read.
    qv::base::Result<bool> move_aside(const fs::path& from, const fs::path& to, std::string_view read) override {
        if (fail_move) return qv::base::fail("injected move fault");
        return system_history()->move_aside(from, to, read);
    }
    std::expected<void, qv::os::ReplaceFailure> replace(const fs::path& path,
                                                        std::string_view contents) override {
        // Whichever step is named, nothing has been written at this point: the old file is whole,
        // and the step affects just the error that the store words from it.
        if (fail_replace)
            return std::unexpected(qv::os::ReplaceFailure{*fail_replace, qv::base::Error("injected")});
        return system_history()->replace(path, contents);
    }
    // A fresh retry plan with its default limits, of which only the waiting is changed. The pause
    // counts instead of sleeping, so tests of long faults run at once and can check how often the
    // store tried. It captures this object, which must outlive the plan.
    qv::os::ReadRetry read_retry() override {
        qv::os::ReadRetry retry;
        retry.pause = [this](std::chrono::milliseconds) { ++pauses; };
        return retry;
    }
};

// The members are built in the order they are declared, and the store is made from the folder and
// the files, so it must stay after both. A test changes faults through the same FaultyFiles object
// that the store was given.
struct HistoryFixture : ::testing::Test {
    TempDir dir;
    std::shared_ptr<FaultyFiles> files = std::make_shared<FaultyFiles>();
    HistoryStore store = open_history_at(dir / "tolvane" / "history.json", dir / "tolvane" / "audio", files);

    // Capturing must work before a test looks at log lines. Taking the records here throws away
    // what came earlier, so that counts of lines concern one test alone.
    void SetUp() override {
        ASSERT_TRUE(qv::base::capture_logs());
        qv::base::capture_logs()->take();
    }
    fs::path history() const { return store.history_path(); }
    // Lists one level of the data folder, directories such as "audio" included. The iterator
    // throws if the folder does not exist, so call it after something has created it.
    std::set<std::string> names_in_data() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(history().parent_path()))
            names.insert(e.path().filename().string());
        return names;
    }
    // Writes past the store, as another program would: no lock is taken, no injected fault
    // applies, no listener is called and the changes kept in the store are untouched. The folder
    // is made first because several tests remove it between rounds.
    void write_history(std::string_view text) {
        fs::create_directories(history().parent_path());
        write_file(history(), text);
    }
    // Taking empties the capture, so a second call returns what was logged since the first.
    // Records of other targets are dropped on the way and cannot be asked for afterwards.
    std::vector<CapturedRecord> history_logs() {
        std::vector<CapturedRecord> out;
        for (auto& r : qv::base::capture_logs()->take())
            if (r.target == "qv_dictation::history") out.push_back(r);
        return out;
    }
    // The audio field is set even when the name given is empty, and an empty name is not the same
    // as no recording. Tests that want an entry without one reset the field afterwards. The
    // has_audio field keeps its default.
    Entry done_entry(std::string id, std::uint64_t at, std::string audio) {
        Entry e;
        e.id = std::move(id);
        e.at_ms = at;
        e.status = Status::done;
        e.text = "words";
        e.audio = std::move(audio);
        return e;
    }
};

// The exact bytes expected, so spaces and key order matter and there is no newline at the end. The
// first entry has each optional key. The second shows that unset optional keys are left out, while
// zero seconds, empty text and a false hasAudio are still written. In the raw string the
// backslashes are the file's own: quotes, backslash and newline are escaped, and é stays as it is.
constexpr const char* golden_json = R"([
  {
    "id": "1765600000000",
    "atMs": 1765600000000,
    "status": "done",
    "seconds": 4,
    "text": "hello \"world\"\\ é\n",
    "textNormalized": "Hello world.",
    "error": "none",
    "delivered": "pasted",
    "audio": "1765600000000.wav",
    "hasAudio": true,
    "note": "a; b",
    "model": "base.en",
    "device": "CPU",
    "target": "tab 2"
  },
  {
    "id": "7x",
    "atMs": 7,
    "status": "interrupted",
    "seconds": 0,
    "text": "",
    "hasAudio": false
  }
])";

TEST_F(HistoryFixture, WritesTheIndentedFormByteForByteAndReadsItBack) {
    Entry full;
    full.id = "1765600000000";
    full.at_ms = 1765600000000;
    full.status = Status::done;
    full.seconds = 4;
    full.text = "hello \"world\"\\ é\n";
    full.text_normalized = "Hello world.";
    full.error = "none";
    full.delivered = "pasted";
    full.audio = "1765600000000.wav";
    full.has_audio = true;
    full.note = "a; b";
    full.model = "base.en";
    full.device = "CPU";
    full.target = "tab 2";
    Entry minimal;
    minimal.id = "7x";
    minimal.at_ms = 7;
    minimal.status = Status::interrupted;

    ASSERT_TRUE(save_history(store, {full, minimal}));
    EXPECT_EQ(read_file(history()), golden_json);
    EXPECT_EQ(load_history(store), (std::vector<Entry>{full, minimal}));

    // An empty list is written as two brackets, not as an empty file, and reads back as no
    // entries.
    ASSERT_TRUE(save_history(store, {}));
    EXPECT_EQ(read_file(history()), "[]");
    EXPECT_TRUE(load_history(store).empty());
}

TEST_F(HistoryFixture, LenientReadingOfOptionalAndUnknownKeys) {
    // The keys are out of order, "extra" is unknown, nested and given twice, and the null error
    // counts as unset. Leaving out seconds and text is allowed too. A repeated known key or a null
    // text, by contrast, makes a file unreadable, as the cases of the next test show.
    write_history(R"([{"status":"failed","id":"5","extra":[1,{"x":null}],"atMs":5,"error":null,"extra":2}])");
    std::vector<Entry> entries = load_history(store);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, "5");
    EXPECT_EQ(entries[0].status, Status::failed);
    EXPECT_FALSE(entries[0].error);
    // Saving what was read gives the normal form: known keys in their fixed order, defaults filled
    // in, and both the unknown key and the null error gone.
    ASSERT_TRUE(save_history(store, entries));
    EXPECT_EQ(
        read_file(history()),
        "[\n  {\n    \"id\": \"5\",\n    \"atMs\": 5,\n    \"status\": \"failed\",\n    \"seconds\": 0,\n"
        "    \"text\": \"\",\n    \"hasAudio\": false\n  }\n]");
}

struct UnreadableCase {
    const char* name;
    std::string text;
};

TEST_F(HistoryFixture, UnreadableFilesAreMovedAsideWithOneErrorLine) {
    const std::vector<UnreadableCase> cases = {
        {"no id", R"([{"atMs":1,"status":"done"}])"},
        {"fraction", R"([{"id":"1","atMs":1,"status":"done","seconds":2.5}])"},
        {"null text", R"([{"id":"1","atMs":1,"status":"done","text":null}])"},
        {"repeated key", R"([{"id":"1","atMs":1,"status":"done","id":"2"}])"},
        {"unknown status", R"([{"id":"1","atMs":1,"status":"paused"}])"},
        {"trailing text", R"([] x)"},
        {"top-level object", R"({"id":"1","atMs":1,"status":"done"})"},
        {"entry as array", R"([["1",1,"done"]])"},
        {"not UTF-8", std::string("[{\"id\":\"\xff\xfe\",\"atMs\":1,\"status\":\"done\"}]")},
    };
    // Each round starts with an empty data folder and ends by taking the log, so the one file name
    // and the one log line counted below belong to this case.
    for (const UnreadableCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(history().parent_path());
        write_history(c.text);
        EXPECT_TRUE(load_history(store).empty());
        // One name means that the bad file was renamed rather than copied, and that loading did
        // not put an empty history in its place.
        std::set<std::string> names = names_in_data();
        ASSERT_EQ(names.size(), 1u);
        std::string aside = *names.begin();
        EXPECT_TRUE(aside.starts_with("history.json.unreadable-")) << aside;
        EXPECT_EQ(read_file(history().parent_path() / aside), c.text);
        auto logs = history_logs();
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].level, LogLevel::error);
        // The reason between the brackets is left open, since it differs from case to case. The
        // start and the end pin down the file's path and where its contents went.
        std::string prefix = qv::base::path_text(history()) + " cannot be read (";
        std::string suffix = "); it was kept as " + qv::base::path_text(history().parent_path() / aside);
        EXPECT_TRUE(logs[0].message.starts_with(prefix)) << logs[0].message;
        EXPECT_TRUE(logs[0].message.ends_with(suffix)) << logs[0].message;
    }
    // The next addition starts a new file with one entry.
    add_entry(store, 20);
    // The last bad file was moved aside in the loop, so the list held nothing before the addition.
    EXPECT_EQ(load_history(store).size(), 1u);
}

TEST_F(HistoryFixture, BlankOrMissingFilesAreEmptyAndLeftAlone) {
    EXPECT_TRUE(load_history(store).empty());
    // Blank text counts as an empty history, not as a broken one: it is neither moved aside nor
    // rewritten as "[]".
    for (std::string text : {"", "  \n\t\r\n", "[]"}) {
        write_history(text);
        EXPECT_TRUE(load_history(store).empty());
        EXPECT_EQ(read_file(history()), text);
        EXPECT_EQ(names_in_data(), std::set<std::string>{"history.json"});
    }
    // The log was not taken inside the loop, so this covers the missing file and all three texts
    // together.
    EXPECT_TRUE(history_logs().empty());
}

TEST_F(HistoryFixture, AnUnparsableFileThatCannotBeMovedAsideIsNeverReplaced) {
    const std::string text = "[{\"id\": broken";
    write_history(text);
    files->fail_move = true;

    // The entry gets its id although it cannot be saved, so a recording can go on under it while
    // the change is kept.
    NewEntry added = add_entry(store, 20);
    EXPECT_FALSE(added.id.empty());
    EXPECT_EQ(read_file(history()), text);
    // The audio folder was made by the addition even though the list could not be written.
    EXPECT_EQ(names_in_data(), (std::set<std::string>{"audio", "history.json"}));
    auto logs = history_logs();
    // Only the first and the last line are pinned down: first the error about the move that
    // failed, last the warning about the write that was refused. How many lines lie between is
    // left open.
    ASSERT_GE(logs.size(), 2u);
    EXPECT_TRUE(logs.front().message.ends_with(") and could not be moved aside (injected move fault)"))
        << logs.front().message;
    const CapturedRecord& warning = logs.back();
    EXPECT_EQ(warning.level, LogLevel::warn);
    EXPECT_EQ(warning.message, "cannot write " + qv::base::path_text(history()) + ": " +
                                   qv::base::path_text(history()) +
                                   " cannot be read, so it is not overwritten; the change is kept until it "
                                   "can be read: injected move fault");

    // Once it is moved aside, the kept entry and the next one start a new file.
    files->fail_move = false;
    // This addition reads the file again, and now the move works. The list starts empty, the kept
    // entry goes in first and this one after it, which gives the order checked below.
    NewEntry next = add_entry(store, 20);
    ASSERT_TRUE(next.saved) << next.saved.error().message;
    std::vector<Entry> now = load_history(store);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].id, added.id);
    EXPECT_EQ(now[1].id, next.id);
}

TEST_F(HistoryFixture, AGoodFileWrittenAfterACorruptOneWasReadIsNeverMovedAside) {
    // Another writer (another process: its lock is not ours) replaces the torn file with a
    // good one right after this store read the torn text, before it moves that aside.
    const std::string good = render_history({done_entry("fresh", 7, "fresh.wav")});
    // The hook runs once, so this helper sets it anew for each round. It captures the two texts by
    // reference, which holds because they live as long as the test.
    const std::string torn = "[{\"id\": torn";
    auto torn_then_replaced = [&] {
        fs::remove_all(history().parent_path());
        write_history(torn);
        files->after_read = [&] { ASSERT_TRUE(qv::os::replace_file(history(), good)); };
    };

    torn_then_replaced();
    // The store has the torn text in hand when the good file appears. The load must notice the
    // change and return the good file's entry, not an empty list.
    std::vector<Entry> read = load_history(store);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].id, "fresh");
    EXPECT_EQ(read_file(history()), good);
    EXPECT_EQ(names_in_data(), std::set<std::string>{"history.json"}) << "nothing was moved aside";

    torn_then_replaced();
    const std::vector<Entry> mine = {done_entry("mine", 8, "mine.wav")};
    // A save replaces the whole list, so the other writer's entry is gone afterwards by intent of
    // the call. What matters here is that the good file was not taken for the torn one and moved
    // aside.
    ASSERT_TRUE(save_history(store, mine));
    EXPECT_EQ(read_file(history()), render_history(mine));
    EXPECT_EQ(names_in_data(), std::set<std::string>{"history.json"}) << "nothing was moved aside";
    EXPECT_TRUE(history_logs().empty());

    // The torn file itself is still moved aside when nobody replaced it.
    write_history(torn);
    EXPECT_TRUE(load_history(store).empty());
    EXPECT_EQ(names_in_data().size(), 1u);
    // With one name left in the folder and no history.json, that name must be the file moved
    // aside.
    EXPECT_FALSE(fs::exists(history()));
}

// Each change of the list, made while the file cannot be read, then once it can.
struct HeldChange {
    const char* name;
    std::function<qv::base::Status(const HistoryStore&)> change;
    // The list after it, from the one entry "kept".
    std::function<void(std::vector<Entry>&)> made;
};

TEST_F(HistoryFixture, AFileThatCannotBeReadIsNeverReplaced) {
    // Fixes the id of the addition at "5000", which the expected list below spells out.
    files->clock = 5000;
    auto done = [&](std::string id, std::uint64_t at) { return done_entry(std::move(id), at, id + ".wav"); };
    const HeldChange changes[] = {
        {"add", [](const HistoryStore& s) { return add_entry(s, 20).saved; },
         [](std::vector<Entry>& l) {
             Entry e;
             e.id = "5000";
             e.at_ms = 5000;
             e.audio = "5000.wav";
             l.push_back(e);
         }},
        {"delete", [](const HistoryStore& s) { return delete_entry(s, "kept"); },
         [](std::vector<Entry>& l) { l.clear(); }},
        {"update", [](const HistoryStore& s) { return mark_entry_transcribed(s, "kept", "new words", "CPU"); },
         [](std::vector<Entry>& l) {
             l[0].text = "new words";
             l[0].device = "CPU";
         }},
        {"import",
         [&](const HistoryStore& s) -> qv::base::Status {
             // The entry at 0 goes before "kept", which is at 1. The second one has an id the list
             // already holds, so it is skipped and its time of 9 never reaches the file.
             auto added = import_entries(s, {done("old", 0), done("kept", 9)});
             if (!added) return qv::base::fail(added.error());
             return {};
         },
         [&](std::vector<Entry>& l) { l.insert(l.begin(), done("old", 0)); }},
        {"recovery",
         [](const HistoryStore& s) {
             recover_interrupted_entries(s);
             return qv::base::Status();
         },
         [](std::vector<Entry>& l) {
             l[0].status = Status::interrupted;
             l[0].error = std::string(interrupted_text);
         }},
    };
    const std::string refusal = qv::base::path_text(history()) +
                                " cannot be read, so it is not overwritten; the change is kept until it can be "
                                "read: injected read fault";
    for (const HeldChange& c : changes) {
        SCOPED_TRACE(c.name);
        Entry kept = done("kept", 1);
        // Recovery acts on an entry that was still being recorded, so its round needs one. The
        // other rounds start from a finished entry.
        if (std::string_view(c.name) == "recovery") kept.status = Status::recording;
        fs::remove_all(history().parent_path());
        ASSERT_TRUE(save_history(store, {kept}));
        const std::string text = read_file(history());
        qv::base::capture_logs()->take();
        files->fail_read = true;
        files->pauses = 0;

        qv::base::Status answer = c.change(store);
        // Recovery returns no status, and its wrapper above answers success whatever happened, so
        // there is no refusal to compare.
        if (std::string_view(c.name) != "recovery") {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error().message, refusal);
        }
        EXPECT_GT(files->pauses, 5) << "tried again";
        EXPECT_EQ(read_file(history()), text);
        std::set<std::string> names = names_in_data();
        // The addition makes the audio folder even when the list cannot be written. Apart from
        // that, no file moved aside may show up.
        names.erase("audio");
        EXPECT_EQ(names, std::set<std::string>{"history.json"});

        // The change is made by the next one that reads the file, before its own.
        files->fail_read = false;
        // Deleting an id that is not there changes nothing itself, yet it reads and writes the
        // file. So whatever differs afterwards comes from the kept change.
        ASSERT_TRUE(delete_entry(store, "missing"));
        std::vector<Entry> expected = {kept};
        c.made(expected);
        EXPECT_EQ(load_history(store), expected);
        // A second write would show a change that was not cleared after the first: the addition,
        // for one, would put "5000" in the list twice.
        ASSERT_TRUE(delete_entry(store, "missing"));
        EXPECT_EQ(load_history(store), expected) << "made once";
    }
}

TEST_F(HistoryFixture, AReadThatFailsForAMomentIsTriedAgain) {
    ASSERT_TRUE(save_history(store, {done_entry("kept", 1, "kept.wav")}));
    files->failing_reads = 4;
    ASSERT_TRUE(mark_entry_transcribed(store, "kept", "words later", std::nullopt));
    // One pause follows each failed read: four fail, four pauses are counted, and the fifth read
    // works within the same call, so nothing has to be kept.
    EXPECT_EQ(files->pauses, 4);
    std::optional<Entry> found = find_entry(store, "kept");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "words later");
    files->failing_reads = 3;
    EXPECT_EQ(list_entries(store).size(), 1u) << "a listing is tried again too";
}

TEST_F(HistoryFixture, KeptChangesAreMadeInTheirOrderAndSurviveAFailedWrite) {
    ASSERT_TRUE(save_history(store, {done_entry("e", 1, "e.wav")}));
    files->fail_read = true;
    EXPECT_FALSE(append_entry_note(store, "e", "a"));
    EXPECT_FALSE(append_entry_note(store, "e", "b"));
    files->fail_read = false;
    // A write that fails keeps the kept changes and drops its own.
    files->fail_replace = qv::os::ReplaceStep::commit;
    // The read works here, so "a" and "b" are put on the list along with "lost", but the write
    // fails. The file stays as it was, "a" and "b" wait on, and "lost" is dropped because its
    // caller was told of the failure.
    EXPECT_EQ(append_entry_note(store, "e", "lost").error().message, "commit history: injected");
    files->fail_replace.reset();
    // Its own failure does not stop the kept ones from being written.
    EXPECT_EQ(append_entry_note(store, "gone", "x").error().message, "no such entry: gone");
    EXPECT_EQ(find_entry(store, "e")->note, "a; b");
    ASSERT_TRUE(append_entry_note(store, "e", "c"));
    EXPECT_EQ(find_entry(store, "e")->note, "a; b; c");

    // A kept change whose entry is gone by then (another program wrote the file) is
    // dropped with a warning.
    files->fail_read = true;
    EXPECT_FALSE(append_entry_note(store, "e", "d"));
    files->fail_read = false;
    write_history("[]");
    // Drops the lines logged by the refusal above, so that the count below sees just the warning
    // about the kept change.
    qv::base::capture_logs()->take();
    // The call succeeds because its own change did. The kept note's failure goes to the log, since
    // the caller who asked for it has long had an answer.
    ASSERT_TRUE(delete_entry(store, "missing"));
    auto logs = history_logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].message, "a change kept for " + qv::base::path_text(history()) +
                                   " cannot be made: no such entry: e");
}

TEST_F(HistoryFixture, AnEntryAddedWhileTheFileCannotBeReadKeepsItsIdAndRecording) {
    files->clock = 7000;
    ASSERT_TRUE(save_history(store, {done_entry("7000", 7000, "7000.wav")}));
    // With the clock at 7000 the plain id is taken by the stored entry, so an "x" is added. This
    // call also lets the store see the ids in the file while it can still be read.
    NewEntry first = add_entry(store, 20);
    files->fail_read = true;
    // The file cannot be consulted now, so both "7000" and "7000x" must be avoided from memory.
    // Reusing either would make two entries share one recording's name.
    NewEntry held = add_entry(store, 20);
    EXPECT_FALSE(held.saved);
    EXPECT_EQ(first.id, "7000x");
    EXPECT_EQ(held.id, "7000xx") << "no id this process gave or read";
    EXPECT_EQ(held.audio_path, store.audio_dir() / "7000xx.wav");
    EXPECT_TRUE(added_in_this_process(store, held.id));
    files->fail_read = false;
    // The update names an entry that is not in the file yet. It works because kept changes are
    // made before the call's own, so the entry exists by the time its status is set.
    ASSERT_TRUE(mark_entry_transcribing(store, held.id, std::nullopt, 3, "base.en"));
    std::vector<Entry> now = load_history(store);
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now[2].id, "7000xx");
    EXPECT_EQ(now[2].audio, "7000xx.wav");
    EXPECT_EQ(now[2].status, Status::transcribing);
}

TEST_F(HistoryFixture, AnEarlierKeptFileIsNeverReplacedByTheNextOne) {
    files->clock = 5000;
    fs::create_directories(history().parent_path());
    // Takes the name that the clock would give to the next file moved aside. The store must then
    // count on to 5001 instead of writing over the earlier one.
    write_file(history().parent_path() / "history.json.unreadable-5000", "earlier");
    write_history("[} later");
    EXPECT_TRUE(load_history(store).empty());
    EXPECT_EQ(read_file(history().parent_path() / "history.json.unreadable-5000"), "earlier");
    EXPECT_EQ(read_file(history().parent_path() / "history.json.unreadable-5001"), "[} later");
    EXPECT_FALSE(fs::exists(history()));
}

TEST_F(HistoryFixture, WriteFailuresAreWordedByStepAndNeverCallTheListener) {
    int calls = 0;
    // The listener refers to a local variable, while the store belongs to the fixture and outlives
    // it. It is removed further down, and the save after that checks that the removal took effect.
    set_history_listener(store, [&] { ++calls; });
    ASSERT_TRUE(save_history(store, {}));
    EXPECT_EQ(calls, 1);
    files->fail_replace = qv::os::ReplaceStep::write;
    EXPECT_EQ(save_history(store, {}).error().message, "write history: injected");
    files->fail_replace = qv::os::ReplaceStep::commit;
    EXPECT_EQ(save_history(store, {}).error().message, "commit history: injected");
    // Still one call: a listener told of a failed write would reload a list that had not changed.
    EXPECT_EQ(calls, 1);
    set_history_listener(store, nullptr);
    files->fail_replace.reset();
    ASSERT_TRUE(save_history(store, {}));
    EXPECT_EQ(calls, 1);
}

TEST_F(HistoryFixture, EntriesOfOneMillisecondGetNAndNx) {
    files->clock = 1765600000123;
    NewEntry first = add_entry(store, 20);
    NewEntry second = add_entry(store, 20);
    EXPECT_EQ(first.id, "1765600000123");
    EXPECT_EQ(second.id, "1765600000123x");
    EXPECT_EQ(first.audio_path, store.audio_dir() / "1765600000123.wav");
    EXPECT_EQ(second.audio_path, store.audio_dir() / "1765600000123x.wav");
    EXPECT_TRUE(fs::is_directory(store.audio_dir()));
    std::vector<Entry> stored = load_history(store);
    ASSERT_EQ(stored.size(), 2u);
    // Both entries keep the true time, and only the id carries the "x". So an id cannot be turned
    // back into a number by reading all of it.
    EXPECT_EQ(stored[1].at_ms, 1765600000123u);
    EXPECT_EQ(stored[1].status, Status::recording);
    EXPECT_EQ(stored[1].audio, "1765600000123x.wav");
    EXPECT_TRUE(added_in_this_process(store, "1765600000123x"));
    EXPECT_FALSE(added_in_this_process(store, "1765600000124"));
    // The entry already names its recording, but no file has been written there, and has_audio
    // goes by what is on disk.
    EXPECT_FALSE(find_entry(store, second.id)->has_audio);
}

TEST_F(HistoryFixture, PruningKeepsTheNewestRecordingsAtTheClampedCount) {
    struct Case {
        std::uint32_t setting;
        std::size_t kept;
    };
    // Settings below 10 count as 10 and those above 100 as 100. The values in between, and both
    // limits themselves, are used as they are.
    for (Case c : {Case{0, 10}, Case{10, 10}, Case{37, 37}, Case{100, 100}, Case{500, 100}}) {
        SCOPED_TRACE(c.setting);
        fs::remove_all(history().parent_path());
        fs::create_directories(store.audio_dir());
        std::vector<Entry> entries;
        // Ninety-nine entries and the one added make exactly 100, so none falls off the list and
        // each recording that disappears was removed by pruning.
        for (int i = 0; i < 99; ++i) {
            entries.push_back(done_entry(std::to_string(i), i, std::to_string(i) + ".wav"));
            write_file(store.audio_dir() / (std::to_string(i) + ".wav"), "RIFF");
        }
        ASSERT_TRUE(save_history(store, entries));
        add_entry(store, c.setting);
        std::vector<Entry> after = load_history(store);
        ASSERT_EQ(after.size(), 100u);
        std::size_t with_audio = 0;
        for (std::size_t i = 0; i < after.size(); ++i) {
            bool kept = after[i].audio.has_value();
            with_audio += kept;
            // The new entry at index 99 counts towards the number kept. With a setting of 37,
            // indexes 63 to 99 keep their recordings: 36 old ones and the new one.
            EXPECT_EQ(kept, i >= 100 - c.kept) << i;
            // The last entry is left out because nothing was ever recorded for it: it names a file
            // that does not exist.
            if (i + 1 < after.size()) {
                EXPECT_EQ(fs::exists(store.audio_dir() / (after[i].id + ".wav")), kept) << i;
            }
        }
        EXPECT_EQ(with_audio, c.kept);
    }
}

TEST_F(HistoryFixture, PruningSparesUnfinishedAndEmptyEntries) {
    std::vector<Entry> entries;
    for (Status s : {Status::failed, Status::interrupted, Status::recording, Status::transcribing})
        entries.push_back(done_entry("s" + std::string(status_name(s)), 1, "x.wav")),
            entries.back().status = s;
    // A finished entry without any words is spared like the unfinished ones.
    entries.push_back(done_entry("empty", 2, "e.wav"));
    entries.back().text.clear();
    for (int i = 0; i < 10; ++i)
        entries.push_back(done_entry(std::to_string(i), 3, "n.wav"));
    std::vector<Entry> pruned = entries;
    // Fifteen entries name a recording and ten may keep theirs. The five oldest would be next to
    // go, but four are not done and one has no text, so the list must come back unchanged.
    prune_history(store, pruned, 10);
    EXPECT_EQ(pruned, entries);
}

TEST_F(HistoryFixture, The101stAdditionRemovesOnlyTheStoresOwnRecordings) {
    fs::create_directories(store.audio_dir());
    fs::path outside = dir / "outside";
    fs::create_directories(outside);
    write_file(outside / "mine.wav", "keep");
    write_file(dir / "tolvane" / "x.wav", "keep");
    struct Case {
        std::string audio;
        bool removed;
    };
    // Only a plain name inside the audio folder may lead to a removal. The others are an absolute
    // path, a step upwards with either kind of slash, and the parent folder itself.
    const std::vector<Case> cases = {
        {"old.wav", true},   {qv::base::path_text(outside / "mine.wav"), false},
        {"../x.wav", false}, {"..\\x.wav", false},
        {"..", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audio);
        // Written again in each round, as the first case removes both files. In the later rounds
        // they must stay, because the entry that leaves the list does not name them.
        write_file(store.audio_dir() / "old.wav", "wav");
        write_file(store.audio_dir() / "old.raw", "raw");
        std::vector<Entry> entries;
        Entry oldest = done_entry("oldest", 0, c.audio);
        // Pruning spares failed entries, so a recording that goes missing went because its entry
        // fell off the list.
        oldest.status = Status::failed;
        entries.push_back(oldest);
        for (int i = 1; i < 100; ++i)
            entries.push_back(done_entry(std::to_string(i), i, ""));
        // The helper sets an empty name, which is turned into no recording here, so that the
        // oldest entry is the only one with a file to remove.
        for (Entry& e : entries)
            if (e.audio == "") e.audio.reset();
        ASSERT_TRUE(save_history(store, entries));
        add_entry(store, 100);
        std::vector<Entry> after = load_history(store);
        ASSERT_EQ(after.size(), 100u);
        // One hundred entries and one more make 101, so the oldest is dropped and the entry with
        // id 1 becomes the first.
        EXPECT_EQ(after.front().id, "1");
        EXPECT_EQ(fs::exists(store.audio_dir() / "old.wav"), !c.removed);
        EXPECT_EQ(fs::exists(store.audio_dir() / "old.raw"), !c.removed);
        EXPECT_EQ(read_file(outside / "mine.wav"), "keep");
        EXPECT_EQ(read_file(dir / "tolvane" / "x.wav"), "keep");
    }
}

TEST_F(HistoryFixture, ListingIsNewestFirstWithHasAudioFilledIn) {
    fs::create_directories(store.audio_dir());
    write_file(store.audio_dir() / "wav.wav", "RIFF");
    write_file(store.audio_dir() / "raw.raw", "raw only");
    write_file(dir / "tolvane" / "up.wav", "RIFF");
    fs::path absolute = dir / "abs.wav";
    write_file(absolute, "RIFF");
    // The times repeat on purpose. Among equal times the entry later in the list comes first, so
    // "c" is listed before "a", and the three at 0 come out as f, h, g.
    std::vector<Entry> entries = {
        done_entry("a", 5, "wav.wav"),   done_entry("b", 9, "raw.wav"),
        done_entry("c", 5, "gone.wav"),  done_entry("d", 1, qv::base::path_text(absolute)),
        done_entry("e", 1, "../up.wav"), done_entry("g", 0, ".."),
        done_entry("h", 0, "."),         done_entry("f", 0, ""),
    };
    entries.back().audio.reset();
    ASSERT_TRUE(save_history(store, entries));
    std::vector<Entry> listed = list_entries(store);
    std::vector<std::string> ids;
    std::vector<bool> has;
    for (const Entry& e : listed)
        ids.push_back(e.id), has.push_back(e.has_audio);
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "a", "e", "d", "f", "h", "g"}));
    // "b" names raw.wav, which is missing, but raw.raw beside it counts as its recording. "d"
    // counts through its absolute path, while "e" does not, although the file its upward path
    // leads to exists.
    EXPECT_EQ(has, (std::vector<bool>{true, false, true, false, true, false, false, false}));
    EXPECT_TRUE(find_entry(store, "b")->has_audio);
    EXPECT_FALSE(find_entry(store, "B"));
    // This check is stricter than the listing: the same absolute path that gave "d" its recording
    // above is turned down here.
    EXPECT_FALSE(entry_audio_exists(store, qv::base::path_text(absolute)));
    EXPECT_FALSE(entry_audio_exists(store, "../up.wav"));
}

TEST_F(HistoryFixture, DeletingRemovesTheFirstMatchAndItsRecordingAndAlwaysWrites) {
    fs::create_directories(store.audio_dir());
    write_file(store.audio_dir() / "a.wav", "RIFF");
    write_file(store.audio_dir() / "a.raw", "raw");
    // Two entries share an id so that the deletion has to choose. Only the first may go, and the
    // one left is known by its time of 2.
    ASSERT_TRUE(save_history(store, {done_entry("a", 1, "a.wav"), done_entry("a", 2, "other.wav")}));
    int calls = 0;
    set_history_listener(store, [&] { ++calls; });
    ASSERT_TRUE(delete_entry(store, "a"));
    EXPECT_FALSE(fs::exists(store.audio_dir() / "a.wav"));
    EXPECT_FALSE(fs::exists(store.audio_dir() / "a.raw"));
    std::vector<Entry> left = load_history(store);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].at_ms, 2u);
    std::string before = read_file(history());
    // An unknown id is no error. The bytes come out the same, but the file is written again, which
    // the second call of the listener shows.
    ASSERT_TRUE(delete_entry(store, "missing"));
    EXPECT_EQ(read_file(history()), before);
    EXPECT_EQ(calls, 2);
}

TEST(HistoryHandles, HandlesOfOnePathShareOneLock) {
    TempDir dir;
    HistoryStore a = open_history_at(dir / "h" / "history.json", dir / "audio");
    // The same file spelled another way: "h/../h" comes down to "h". Were the two given separate
    // locks, changes through one handle could overwrite those made through the other.
    HistoryStore b = open_history_at(dir / "h" / ".." / "h" / "history.json", dir / "audio");
    HistoryStore other = open_history_at(dir / "other.json", dir / "audio");
    // The addresses are compared, since what matters is that both handles hold the very same lock
    // object, and that a different path gets its own.
    EXPECT_EQ(&a.lock(), &b.lock());
    EXPECT_NE(&a.lock(), &other.lock());
}

}  // namespace
