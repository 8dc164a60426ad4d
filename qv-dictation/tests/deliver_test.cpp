// Delivery through the clipboard with a memory clipboard and recording back-ends: the paste
// and the restore of the old text, the user's own copy left alone, copy-only cases, failing
// back-ends tried in turn, a clipboard that refuses the write, each paste method's set-up, and
// later writes that a restore never undoes.

#include "qv-dictation/deliver.h"
#include "qv-base/log_capture.h"
#include "qv-dictation/fake_paste.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>

using namespace qv::dictation;
using namespace std::chrono_literals;

namespace {

// A clipboard paste over the memory clipboard and recording back-ends, whose restore
// threads wait until the test runs them.
struct PasteRoad {
    // The same object is held by the setup and handed to each back-end, which lets a recorded
    // paste show what the clipboard held at that moment.
    std::shared_ptr<MemoryClipboard> clipboard;
    std::vector<std::shared_ptr<RecordingPasteBackend>> backends;
    std::vector<std::string> spawned;
    // Restore bodies in the order they were spawned; a test may run them together or one at a time
    // by index.
    std::vector<std::function<void()>> restores;
    // Read at each spawn, so a test can set it after construction.
    bool refuse_threads = false;
    PasteSetup setup;

    // Pass nullopt for a clipboard that holds no text. A backend_count of 0 leaves setup.methods
    // empty, which is the copy-only case.
    explicit PasteRoad(std::optional<std::string> old_text, int backend_count = 1)
        : clipboard(std::make_shared<MemoryClipboard>(std::move(old_text))) {
        for (int i = 0; i < backend_count; ++i) {
            // Names count from 1 while the vector counts from 0: backends[0] reports itself as
            // "backend1" in the log.
            backends.push_back(
                std::make_shared<RecordingPasteBackend>("backend" + std::to_string(i + 1), clipboard));
            setup.methods.push_back(backends.back());
        }
        // With both waits at zero, a restore run by hand does its work at once and the tests don't
        // sleep.
        setup.paste_delay = 0ns;
        setup.restore_after = 0ns;
        setup.clipboard = clipboard;
        // The lambda keeps this, so a PasteRoad must stay where it was built: a copied or moved
        // one would still record into the original. The real body is stored, and the caller gets a
        // thread that does nothing, since it expects a std::thread to own.
        setup.spawn = [this](std::string name, std::function<void()> body) -> qv::base::Result<std::thread> {
            // Refusing before anything is recorded leaves spawned and restores empty.
            if (refuse_threads) return qv::base::fail("refused for the test");
            spawned.push_back(name);
            restores.push_back(std::move(body));
            return std::thread([] {});
        };
    }

    qv::base::Result<Delivered> deliver(const std::string& text, DeliverOptions options = {}) {
        return paste_via_clipboard(setup, text, options);
    }
    void run_restores() {
        // Runs the oldest first, as the overlapping deliveries rely on; clearing afterwards keeps
        // a second call from running a body twice.
        for (auto& restore : restores)
            restore();
        restores.clear();
    }
};

}  // namespace

TEST(ClipboardPaste, PastesThenPutsTheOldTextBack) {
    PasteRoad road("old");
    auto delivered = road.deliver("Hello world.");
    ASSERT_TRUE(delivered);
    EXPECT_EQ(*delivered, Delivered::Pasted);
    ASSERT_EQ(road.backends[0]->pastes().size(), 1u);
    EXPECT_FALSE(road.backends[0]->pastes()[0].with_shift);
    EXPECT_EQ(road.backends[0]->pastes()[0].clipboard, "Hello world.");
    // Until the restore runs, the clipboard still holds the dictated text, which gives the target
    // program time to read it.
    EXPECT_EQ(road.clipboard->text(), "Hello world.");
    EXPECT_EQ(road.spawned, (std::vector<std::string>{"clipboard-restore"}));
    road.run_restores();
    EXPECT_EQ(road.clipboard->text(), "old");

    DeliverOptions shifted;
    shifted.paste_combo = qv::config::PasteCombo::ctrl_shift_v;
    // The back-end keeps its earlier record, so this second paste is found at index 1.
    ASSERT_TRUE(road.deliver("again", shifted));
    EXPECT_TRUE(road.backends[0]->pastes()[1].with_shift);
}

TEST(ClipboardPaste, TheRestoreThreadWaitsAndLeavesTheUsersOwnCopy) {
    PasteRoad road("old");
    road.setup.spawn = nullptr;  // a real "clipboard-restore" thread
    // The copy below is made right after the delivery, well inside these 100 ms, and the 400 ms
    // sleep ends well after the restore was due.
    road.setup.restore_after = 100ms;
    ASSERT_TRUE(road.deliver("Hello world."));
    road.clipboard->user_copies("copied meanwhile");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(road.clipboard->text(), "copied meanwhile");
    // writes() lists only what the delivery wrote, so a single entry shows that the restore wrote
    // nothing.
    EXPECT_EQ(road.clipboard->writes(), (std::vector<std::string>{"Hello world."}));

    // The counterpart without a user's copy: it shows that a real thread does restore, so the
    // first half can't pass merely because no restore ever happens.
    PasteRoad plain("old");
    plain.setup.spawn = nullptr;
    plain.setup.restore_after = 30ms;
    ASSERT_TRUE(plain.deliver("Hello world."));
    EXPECT_EQ(plain.clipboard->text(), "Hello world.");
    // Polls for up to 200 × 10 ms, about two seconds, and stops as soon as the old text is back.
    for (int i = 0; i < 200 && plain.clipboard->text() != "old"; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(plain.clipboard->text(), "old");
}

TEST(ClipboardPaste, TwoDeliveriesWithinTheWaitPutTheFirstTextBack) {
    PasteRoad road("old");
    ASSERT_TRUE(road.deliver("first"));
    // This delivery finds "first" on the clipboard and saves that, not "old", as the text to put
    // back.
    ASSERT_TRUE(road.deliver("second"));
    road.run_restores();
    // The first restore found "second" and left it; the second put back what it found.
    EXPECT_EQ(road.clipboard->text(), "first");
}

TEST(ClipboardPaste, NothingIsRestoredWhenTheOldClipboardHeldNoText) {
    PasteRoad road(std::nullopt);  // an image, files, or nothing
    EXPECT_EQ(road.deliver("Hello world."), Delivered::Pasted);
    // With no old text to put back there is no reason to start a thread.
    EXPECT_TRUE(road.spawned.empty());
    EXPECT_EQ(road.clipboard->text(), "Hello world.");

    DeliverOptions keep;
    keep.restore_clipboard = false;
    PasteRoad off("old");
    EXPECT_EQ(off.deliver("Hello world.", keep), Delivered::Pasted);
    EXPECT_TRUE(off.spawned.empty());

    PasteRoad refused("old");
    // A refused thread costs only the restore: the paste has already happened, so the result stays
    // Pasted and the new text remains.
    refused.refuse_threads = true;
    EXPECT_EQ(refused.deliver("Hello world."), Delivered::Pasted);
    EXPECT_EQ(refused.clipboard->text(), "Hello world.");
}

TEST(ClipboardPaste, CopiedWithoutPastingWhenAutoPasteIsOffOrThereIsNoBackend) {
    DeliverOptions manual;
    manual.auto_paste = false;
    PasteRoad road("old");
    EXPECT_EQ(road.deliver("Hello world.", manual), Delivered::Copied);
    EXPECT_TRUE(road.backends[0]->pastes().empty());

    PasteRoad copy_only("old", 0);
    EXPECT_EQ(copy_only.deliver("Hello world."), Delivered::Copied);
    // Without a paste the user has yet to insert the text by hand, so it must stay on the
    // clipboard and no restore may be started.
    for (PasteRoad* r : {&road, &copy_only}) {
        EXPECT_EQ(r->clipboard->text(), "Hello world.");
        EXPECT_TRUE(r->spawned.empty());
    }
}

TEST(ClipboardPaste, FailedBackendsAreLoggedAndTheNextIsTried) {
    auto* logs = qv::base::capture_logs();
    ASSERT_NE(logs, nullptr);
    // Empties the capture so that records from earlier tests don't count below.
    logs->take();

    // The first back-end fails, the second pastes and the third must stay untouched, or the text
    // would arrive twice.
    PasteRoad road("old", 3);
    road.backends[0]->fail_with("no focus");
    EXPECT_EQ(road.deliver("Hello world."), Delivered::Pasted);
    EXPECT_EQ(road.backends[1]->pastes().size(), 1u);
    EXPECT_TRUE(road.backends[2]->pastes().empty());
    EXPECT_EQ(road.spawned.size(), 1u);

    PasteRoad failing("old", 2);
    failing.backends[0]->fail_with("no focus");
    failing.backends[1]->fail_with("SendInput accepted 0 of 4 key events");
    // When every back-end fails the delivery still succeeds as Copied, and without a restore the
    // text stays there to be pasted by hand.
    EXPECT_EQ(failing.deliver("Hello world."), Delivered::Copied);
    EXPECT_EQ(failing.clipboard->text(), "Hello world.");
    EXPECT_TRUE(failing.spawned.empty());

    std::vector<qv::base::CapturedRecord> warnings;
    for (auto& record : logs->take()) {
        // Keeps only this module's records, so logging from elsewhere can't upset the exact
        // comparison.
        if (record.target == "qv_dictation::deliver") warnings.push_back(record);
    }
    using qv::base::LogLevel;
    // One warning comes from the first road and two from the second; backend1 appears twice
    // because each road numbers its own back-ends.
    EXPECT_EQ(warnings,
              (std::vector<qv::base::CapturedRecord>{
                  {LogLevel::warn, "qv_dictation::deliver", "paste through backend1 failed: no focus"},
                  {LogLevel::warn, "qv_dictation::deliver", "paste through backend1 failed: no focus"},
                  {LogLevel::warn, "qv_dictation::deliver",
                   "paste through backend2 failed: SendInput accepted 0 of 4 key events"},
              }));
}

TEST(ClipboardPaste, AClipboardThatCannotBeWrittenFailsTheDelivery) {
    PasteRoad road("old");
    road.clipboard->fail_writes("clipboard: access denied");
    auto delivered = road.deliver("Hello world.");
    ASSERT_FALSE(delivered);
    EXPECT_EQ(delivered.error().message, "clipboard: access denied");
    EXPECT_EQ(road.clipboard->text(), "old");
    // The clipboard still holds "old", so a paste now would insert the wrong text.
    EXPECT_TRUE(road.backends[0]->pastes().empty());
}

TEST(ClipboardPaste, TheSetUpOfEachPasteMethod) {
    using qv::config::PasteMethod;
    // Three of the four methods are expected to give the same single "sendinput" back-end; only
    // clipboard gives none and so always ends as a copy.
    for (PasteMethod method :
         {PasteMethod::auto_, PasteMethod::portal, PasteMethod::xtest, PasteMethod::clipboard}) {
        PasteSetup setup = new_paste_setup(method);
        if (method == PasteMethod::clipboard) {
            EXPECT_TRUE(setup.methods.empty());
        } else {
            ASSERT_EQ(setup.methods.size(), 1u);
            EXPECT_EQ(setup.methods[0]->name(), "sendinput");
        }
        EXPECT_EQ(setup.paste_delay, 120ms);
        EXPECT_EQ(setup.restore_after, 1s);
        EXPECT_NE(setup.clipboard, nullptr);
    }
    // Both temporary setups live until the comparison ends, so the second clipboard can't reuse
    // the first one's address and different pointers mean separate objects.
    EXPECT_NE(new_paste_setup(PasteMethod::auto_).clipboard, new_paste_setup(PasteMethod::auto_).clipboard);
}

TEST(ClipboardPaste, AWriteAfterThePasteIsNeverUndoneByItsRestore) {
    // The same text copied again (a copy from the history) must stay where the user was
    // told it is.
    PasteRoad copied("old");
    ASSERT_EQ(copied.deliver("Yes."), Delivered::Pasted);
    DeliverOptions manual;
    manual.auto_paste = false;
    // The clipboard text is the same before and after this write, so comparing text alone could
    // not tell the restore that a newer write took place.
    ASSERT_EQ(copied.deliver("Yes.", manual), Delivered::Copied);
    copied.run_restores();
    EXPECT_EQ(copied.clipboard->text(), "Yes.");

    // The same text pasted twice: the first restore must not put "old" back under the
    // second paste; the second restore puts back the text it found.
    PasteRoad twice("old");
    ASSERT_EQ(twice.deliver("Yes."), Delivered::Pasted);
    ASSERT_EQ(twice.deliver("Yes."), Delivered::Pasted);
    ASSERT_EQ(twice.restores.size(), 2u);
    // Run singly to check the state in between: "old" would show up here if the first restore
    // mistook the second paste's text for its own.
    twice.restores[0]();
    EXPECT_EQ(twice.clipboard->text(), "Yes.");
    twice.restores[1]();
    EXPECT_EQ(twice.clipboard->text(), "Yes.");

    // A write that failed changed nothing: the restore still goes ahead.
    PasteRoad restored("old");
    ASSERT_EQ(restored.deliver("Yes."), Delivered::Pasted);
    // A separate road whose write fails between the other's paste and its restore. If the failed
    // attempt counted as a later write, "Yes." would stay instead of "old".
    PasteRoad busy("other");
    busy.clipboard->fail_writes("clipboard: busy");
    ASSERT_FALSE(busy.deliver("No."));
    restored.run_restores();
    EXPECT_EQ(restored.clipboard->text(), "old");
}
