// The entry updaters: each change over a table of entries, a missing entry that leaves the
// file byte for byte, a second listener replacing the first, and updates from two threads
// that lose nothing.

#include "qv-dictation/history_updates.h"
#include "qv-dictation/dictation_tables.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace qv::dictation {
namespace {

using qv::testing::read_file;
using qv::testing::TempDir;

// Hooks that count HistoryChanged and take nothing else.
struct CountingHooks : DictationHooks {
    // Atomic because the updaters announce from whichever thread calls them, and the last test
    // updates from two threads at once.
    std::atomic<int> changes{0};
    void notify(DictationEvent event) override {
        if (std::holds_alternative<event::HistoryChanged>(event)) ++changes;
    }
    std::optional<std::string> type_into_terminal(const std::string&, bool) override { return std::nullopt; }
    void show_overlay() override {}
    std::optional<std::string> capture_screen_context() override { return std::nullopt; }
    std::optional<std::string> answer_approval(const std::string&) override { return std::nullopt; }
};

// Members are built in the order they are declared, and the store needs the directory's path, so
// dir must stay above store. Each test gets its own fixture, so no history file or count carries
// over from one test to the next.
struct UpdatesFixture : ::testing::Test {
    TempDir dir;
    HistoryStore store = open_history_at(dir / "history.json", dir / "audio");
    std::shared_ptr<CountingHooks> hooks = std::make_shared<CountingHooks>();

    // The listener is in place before a test body runs, so the save inside put is counted as well.
    // Expected counts must include it or be taken relative to a count read after put.
    void SetUp() override { watch_history(store, hooks); }

    // Writes one entry as it stands and returns it read back.
    void put(Entry entry) {
        // save_history is called with the store's lock held. The guard ends with put, so the lock
        // is free again before a test calls an updater.
        std::lock_guard guard(store.lock());
        // The list handed over holds just this one entry. ASSERT_TRUE returns from the enclosing
        // function when it fails, which is why put returns void.
        ASSERT_TRUE(save_history(store, {std::move(entry)}));
    }
    // A missing entry comes back as a default Entry, so a test fails on a comparison instead of
    // reading an empty optional.
    Entry get(std::string_view id) { return find_entry(store, id).value_or(Entry{}); }
};

// The time is fixed and the remaining fields keep their defaults, so two entries made with the
// same arguments compare equal.
Entry entry(std::string id, Status status) {
    Entry e;
    e.id = std::move(id);
    e.at_ms = 1000;
    e.status = status;
    return e;
}

TEST_F(UpdatesFixture, EachChangeAsItsCallersNeedIt) {
    // One row of the table: before edits the starting entry, update runs one updater on the store,
    // and expected edits a copy of the starting entry into the wanted result. An empty expected
    // therefore states that no field may change.
    struct Case {
        const char* name;
        std::function<void(Entry&)> before;
        std::function<base::Status(const HistoryStore&)> update;
        std::function<void(Entry&)> expected;
    };
    // The update lambdas hold this by reference, so it has to be declared before the table and
    // outlive it.
    const std::string id = "e1";
    // Rows start from a recording entry, so an empty before means that status. Partial texts are
    // judged by length: "hello" (5) does not replace "hello world" (11), but "xyz" replaces "abc"
    // (3 and 3).
    const Case cases[] = {
        {"a shorter partial text leaves the text", [](Entry& e) { e.text = "hello world"; },
         [&](const HistoryStore& s) { return update_entry_partial_text(s, id, "hello"); }, [](Entry&) {}},
        {"a partial text of the same length replaces it", [](Entry& e) { e.text = "abc"; },
         [&](const HistoryStore& s) { return update_entry_partial_text(s, id, "xyz"); },
         [](Entry& e) { e.text = "xyz"; }},
        {"reset leaves a done entry", [](Entry& e) { e.status = Status::done; },
         [&](const HistoryStore& s) { return reset_interrupted_entry(s, id); }, [](Entry&) {}},
        {"reset fails a transcribing entry", [](Entry& e) { e.status = Status::transcribing; },
         [&](const HistoryStore& s) { return reset_interrupted_entry(s, id); },
         [](Entry& e) {
             e.status = Status::failed;
             e.error = "the dictation was reset; press Transcribe again";
         }},
        {"reset fails a recording entry", [](Entry&) {},
         [&](const HistoryStore& s) { return reset_interrupted_entry(s, id); },
         [](Entry& e) {
             e.status = Status::failed;
             e.error = "the dictation was reset; press Transcribe again";
         }},
        {"a first note alone", [](Entry&) {},
         [&](const HistoryStore& s) { return append_entry_note(s, id, "B"); },
         [](Entry& e) { e.note = "B"; }},
        {"a second note after a semicolon", [](Entry& e) { e.note = "A"; },
         [&](const HistoryStore& s) { return append_entry_note(s, id, "B"); },
         [](Entry& e) { e.note = "A; B"; }},
        {"transcribing without a notice clears the note", [](Entry& e) { e.note = "old"; },
         [&](const HistoryStore& s) { return mark_entry_transcribing(s, id, std::nullopt, 11, "tiny.en"); },
         [](Entry& e) {
             // The nullopt passed as the notice removes the old note rather than keeping it; the
             // 11 and the model name are stored as given.
             e.status = Status::transcribing;
             e.note.reset();
             e.seconds = 11;
             e.model = "tiny.en";
         }},
        {"retranscribed clears the cleaned text and the error",
         [](Entry& e) {
             // Leftovers of an earlier run are filled in so that the row can show each of them
             // being replaced or removed, the device included.
             e.status = Status::transcribing;
             e.text_normalized = "old clean";
             e.error = "old error";
             e.device = "GPU";
         },
         [&](const HistoryStore& s) { return mark_entry_retranscribed(s, id, "new", "base", std::nullopt); },
         [](Entry& e) {
             e.status = Status::done;
             e.text = "new";
             e.text_normalized.reset();
             e.error.reset();
             e.model = "base";
             e.device.reset();
         }},
        {"retranscribing clears the error", [](Entry& e) { e.error = "x"; },
         [&](const HistoryStore& s) { return mark_entry_retranscribing(s, id); },
         [](Entry& e) {
             // Only the status and the error differ from the start; a changed text or model would
             // fail the comparison.
             e.status = Status::transcribing;
             e.error.reset();
         }},
        {"replacing the cleaned text with none clears it", [](Entry& e) { e.text_normalized = "x"; },
         [&](const HistoryStore& s) { return replace_entry_cleaned_text(s, id, std::nullopt); },
         [](Entry& e) { e.text_normalized.reset(); }},
        {"pasted, only copied", [](Entry&) {},
         [&](const HistoryStore& s) { return mark_entry_pasted(s, id, true); },
         [](Entry& e) { e.delivered = "copied"; }},
        {"pasted", [](Entry&) {}, [&](const HistoryStore& s) { return mark_entry_pasted(s, id, false); },
         [](Entry& e) { e.delivered = "pasted"; }},
        {"approval with its line", [](Entry&) {},
         [&](const HistoryStore& s) { return mark_entry_answered_approval(s, id, "approved q1"); },
         [](Entry& e) {
             e.delivered = "approval";
             e.target = "approved q1";
         }},
        {"terminal with its label", [](Entry&) {},
         [&](const HistoryStore& s) { return mark_entry_typed_to_terminal(s, id, "pwsh 2"); },
         [](Entry& e) {
             e.delivered = "terminal";
             e.target = "pwsh 2";
         }},
        {"heard nothing", [](Entry&) {},
         [&](const HistoryStore& s) { return mark_entry_heard_nothing(s, id); },
         [](Entry& e) {
             // Hearing nothing ends as done, not failed: no error is set and the text stays as it
             // was.
             e.status = Status::done;
             e.delivered = "nothing";
         }},
        {"transcribed", [](Entry&) {},
         [&](const HistoryStore& s) { return mark_entry_transcribed(s, id, "hi", "CPU · x"); },
         [](Entry& e) {
             e.status = Status::done;
             e.text = "hi";
             e.device = "CPU · x";
         }},
        {"failed", [](Entry&) {}, [&](const HistoryStore& s) { return mark_entry_failed(s, id, "boom"); },
         [](Entry& e) {
             e.status = Status::failed;
             e.error = "boom";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entry start = entry(id, Status::recording);
        c.before(start);
        put(start);
        // Read after put, whose own save is announced too, so the difference checked below belongs
        // to the updater alone.
        int changes = hooks->changes;
        ASSERT_TRUE(c.update(store));
        // Built from the whole starting entry, so the comparison also catches an updater that
        // touches a field its row does not name.
        Entry want = start;
        c.expected(want);
        Entry got = get(id);
        // Set to the same fixed value for every row, so that whether a recording exists plays no
        // part in the comparison.
        got.has_audio = false;
        EXPECT_EQ(got, want);
        // Written and announced also when nothing changed.
        EXPECT_EQ(hooks->changes, changes + 1);
    }
}

TEST_F(UpdatesFixture, AMissingEntryIsAnErrorAndTheFileStaysByteForByte) {
    put(entry("a", Status::done));
    std::string before = read_file(dir / "history.json");
    // put has already been counted here, so an equal count afterwards means the failed update
    // announced nothing.
    int changes = hooks->changes;
    base::Status result = mark_entry_failed(store, "b", "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no such entry: b");
    EXPECT_EQ(read_file(dir / "history.json"), before);
    EXPECT_EQ(hooks->changes, changes);
}

TEST_F(UpdatesFixture, ASecondListenerReplacesTheFirst) {
    auto second = std::make_shared<CountingHooks>();
    // Comes before put, so the first listener has nothing to count and must end at 0.
    watch_history(store, second);
    put(entry("a", Status::done));
    ASSERT_TRUE(mark_entry_copied(store, "a"));
    EXPECT_EQ(hooks->changes, 0);
    // One change from the save in put and one from mark_entry_copied.
    EXPECT_EQ(second->changes, 2);
}

TEST_F(UpdatesFixture, UpdatesFromTwoThreadsLoseNone) {
    // Both threads work on this one entry but on different fields. An updater that wrote back an
    // entry read before the other thread's write would undo that write.
    put(entry("a", Status::transcribing));
    std::vector<std::string> devices;
    std::thread partials([&] {
        std::string text;
        for (int i = 0; i < 20; ++i) {
            // The text grows on each round, as a shorter partial text would be left out.
            text += "w" + std::to_string(i) + " ";
            ASSERT_TRUE(update_entry_partial_text(store, "a", text));
        }
    });
    std::thread labels([&] {
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(set_entry_device(store, "a", "device " + std::to_string(i)));
    });
    // Both threads must be finished before the entry and the count are read, and before the locals
    // they use by reference go away.
    partials.join();
    labels.join();
    Entry got = get("a");
    // The last partial text ends in "w19 ", four characters with its trailing space.
    EXPECT_EQ(got.text.substr(got.text.size() - 4), "w19 ");
    EXPECT_EQ(got.device, "device 19");
    // One save from put, then 20 partial texts and 20 device labels: 1 + 20 + 20 = 41. The count
    // covers the rounds whose values were later overwritten.
    EXPECT_EQ(hooks->changes, 41);
}

}  // namespace
}  // namespace qv::dictation
