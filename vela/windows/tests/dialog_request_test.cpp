// Tests of native dialog requests: closed owners, results, callers that leave, and
// dialogs of one owner in turn.

#include "vela/windows/dialog_request.h"

#include "vela/async.h"
#include "vela/core/fake_dispatcher.h"
#include "vela/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vela;

namespace {

// Queued foreground work moves forward when a test calls settle, so a test can look at the state
// between two steps. Declared first in each test, the loop is destroyed after the owner, threads
// and receivers.
struct DialogLoop {
    std::shared_ptr<FakeDispatcher> dispatcher = std::make_shared<FakeDispatcher>();
    ForegroundExecutor foreground{dispatcher};
    // The tasks are shut down in the destructor body, while the dispatcher and the executor both
    // still exist.
    ~DialogLoop() { foreground.shut_down_tasks(); }
    void settle() {
        // One piece of work may queue another, so the loop goes on until a round runs nothing.
        while (dispatcher->run_main() > 0) {
        }
    }
};

// The two references are shortcuts into the shared record, so a flag or lock changed through them
// is the one the request sees.
struct FakeOwner {
    // The window value is a marker that the tests compare and do not use as an address.
    std::shared_ptr<DialogOwner> record = std::make_shared<DialogOwner>(reinterpret_cast<void*>(7));
    std::shared_ptr<std::atomic<bool>>& closed = record->closed;
    AsyncMutex& lock = record->dialog_lock;
    // Every call returns the same record, so requests made through one FakeOwner compete for one
    // lock. The call also overwrites the window in that shared record.
    std::shared_ptr<DialogOwner> request(std::uintptr_t window = 7) {
        record->window = reinterpret_cast<void*>(window);
        return record;
    }
};

// Keeps the started threads' functions for the test to run when it likes.
struct FakeThreads {
    std::vector<std::move_only_function<void()>> started;
    std::optional<std::string> refuse;
    DialogThreadStarter starter() {
        // The starter reads refuse when it is called, not when it is made, so a test can change it
        // between requests. It captures this, so the FakeThreads must outlive the requests that
        // use it.
        return [this](std::move_only_function<void()> run) -> Result<void> {
            if (refuse) return fail(*refuse);
            started.push_back(std::move(run));
            return {};
        };
    }
    // The function is moved out of its slot, run, then destroyed with all it captured, as happens
    // when a real thread ends. The slot stays in place, so later indexes do not shift, but each
    // index may be run just once.
    void run(std::size_t i) { std::exchange(started[i], nullptr)(); }
};

// A dialog body that answers the given index and notes the window and flags it got.
struct Seen {
    std::uintptr_t window = 0;
    std::optional<DialogFlags> flags;
};

// The body answers at once and shows nothing. If seen is given, it must stay alive until the body
// has run. The result of the send is ignored because the caller may have gone by then.
DialogBody<PromptResult> answering(std::optional<std::size_t> answer, Seen* seen = nullptr) {
    return [answer, seen](std::uintptr_t window, DialogFlags flags,
                          OneshotSender<DialogResult<PromptResult>> tx) {
        if (seen) *seen = {window, flags};
        (void)std::move(tx).send(answer);
    };
}

// Tells four states apart: nothing sent yet, a sender gone without a result, a value, and an
// error, which is returned as its text.
std::string error_of(OneshotReceiver<DialogResult<PromptResult>>& rx) {
    auto got = rx.try_recv();
    if (!got) return got.error() == OneshotError::empty ? "<empty>" : "<canceled>";
    return *got ? "<value>" : got->error().to_string();
}

// Steps that record what the thread skeleton did; `after_show` runs once the dialog
// returned, to set a flag at the worst moment.
struct RecordingSteps : DialogThreadSteps {
    std::vector<std::string> calls;
    bool fail_apartment = false, fail_timer = false;
    Result<void> enter_apartment() override {
        calls.push_back("enter");
        // The call is noted before the failure is returned, so an attempt that fails still appears
        // in the list.
        if (fail_apartment) return fail("no apartment");
        return {};
    }
    void leave_apartment() override { calls.push_back("leave"); }
    Result<std::uintptr_t> start_cancellation_timer(const DialogFlags&) override {
        calls.push_back("start timer");
        // The context goes in front of the cause, so the text reads "starting native dialog
        // cancellation timer: no timer".
        if (fail_timer) return fail(Error("no timer").context("starting native dialog cancellation timer"));
        // The id 42 comes back in "stop timer 42", which shows that the skeleton stops the timer
        // it started.
        return std::uintptr_t{42};
    }
    void stop_cancellation_timer(std::uintptr_t id) override {
        calls.push_back("stop timer " + std::to_string(id));
    }
};

}  // namespace

TEST(DialogRequest, AClosedOwnerIsRefusedAtOnceWithoutAThread) {
    DialogLoop loop;
    FakeOwner owner;
    FakeThreads threads;
    owner.closed->store(true);
    auto rx = request_dialog<PromptResult>(owner.request(), loop.foreground, answering(0), threads.starter());
    // The error is read before the loop has run at all, so the refusal must already be in the
    // channel when the request returns. Settling afterwards shows that no thread is started later
    // either.
    EXPECT_EQ(error_of(rx), "dialog owner has closed");
    loop.settle();
    EXPECT_TRUE(threads.started.empty());
}

TEST(DialogRequest, TheResultOfTheThreadReachesTheCallerWithTheOwnersWindow) {
    DialogLoop loop;
    FakeOwner owner;
    FakeThreads threads;
    Seen seen;
    auto rx = request_dialog<PromptResult>(owner.request(9), loop.foreground, answering(3, &seen),
                                           threads.starter());
    loop.settle();
    ASSERT_EQ(threads.started.size(), 1u);
    // The thread has been started but not run, which stands for a dialog on screen, and the lock
    // is held during that time.
    EXPECT_TRUE(owner.lock.is_locked());
    // The lock is free by the time the result arrives, so the caller may ask again at once.
    std::optional<bool> locked_at_delivery;
    rx.set_waker([&] { locked_at_delivery = owner.lock.is_locked(); });
    threads.run(0);
    loop.settle();
    // The optional is empty until the waker runs, so this check also fails if the waker is never
    // called.
    EXPECT_EQ(locked_at_delivery, false);
    auto got = rx.try_recv();
    ASSERT_TRUE(got && *got);
    // There are two layers here: the result of the dialog, then the optional index of the answer.
    EXPECT_EQ(**got, std::optional<std::size_t>(3));
    EXPECT_EQ(seen.window, 9u);
    ASSERT_TRUE(seen.flags);
    // Both are the same shared flag, not two flags of equal value, so closing the owner later
    // reaches a dialog that is already running.
    EXPECT_EQ(seen.flags->closed, owner.closed);
    EXPECT_FALSE(owner.lock.is_locked());
}

TEST(DialogRequest, ACallerGoneWhileTheRequestWaitsForTheLockStartsNoThread) {
    DialogLoop loop;
    FakeOwner owner;
    FakeThreads threads;
    // The test holds the owner's lock itself, so the request below is accepted but has to wait.
    auto held = owner.lock.try_lock();
    {
        auto rx =
            request_dialog<PromptResult>(owner.request(), loop.foreground, answering(0), threads.starter());
        loop.settle();
    }
    // Freeing the lock lets the waiting request go on. It must then notice that its receiver is
    // gone, start nothing and leave the lock free.
    held.reset();
    loop.settle();
    EXPECT_TRUE(threads.started.empty());
    EXPECT_FALSE(owner.lock.is_locked());
    // An owner that closes while its request waits gives a cancelled channel, no thread.
    held = owner.lock.try_lock();
    auto rx = request_dialog<PromptResult>(owner.request(), loop.foreground, answering(0), threads.starter());
    loop.settle();
    // The owner was open when the request was made, so the immediate refusal does not apply. The
    // caller sees a cancelled channel here and not the "dialog owner has closed" error.
    owner.closed->store(true);
    held.reset();
    loop.settle();
    EXPECT_TRUE(threads.started.empty());
    EXPECT_EQ(error_of(rx), "<canceled>");
}

TEST(DialogRequest, RequestsForOneOwnerRunInTurnAndOwnerlessOnesDoNotWait) {
    DialogLoop loop;
    FakeOwner owner;
    FakeThreads threads;
    auto first =
        request_dialog<PromptResult>(owner.request(), loop.foreground, answering(1), threads.starter());
    auto second =
        request_dialog<PromptResult>(owner.request(), loop.foreground, answering(2), threads.starter());
    // Without an owner there is no lock to wait for, so this request starts although it was made
    // last.
    auto ownerless = request_dialog<PromptResult>(nullptr, loop.foreground, answering(5), threads.starter());
    loop.settle();
    ASSERT_EQ(threads.started.size(), 2u) << "the first and the ownerless dialog";
    // Index 1 is the ownerless dialog, because the second request has not started a thread yet.
    threads.run(1);
    loop.settle();
    EXPECT_EQ(ownerless.try_recv().value().value(), std::optional<std::size_t>(5));
    EXPECT_EQ(threads.started.size(), 2u) << "the second waits for the first";
    // Ending the first dialog frees the lock, and the second request then starts the thread at
    // index 2.
    threads.run(0);
    loop.settle();
    EXPECT_EQ(first.try_recv().value().value(), std::optional<std::size_t>(1));
    ASSERT_EQ(threads.started.size(), 3u);
    threads.run(2);
    loop.settle();
    EXPECT_EQ(second.try_recv().value().value(), std::optional<std::size_t>(2));
}

TEST(DialogRequest, ACallerGoneWhileTheDialogShowsSetsTheCancelFlagAndKeepsTheLock) {
    DialogLoop loop;
    FakeOwner owner;
    FakeThreads threads;
    Seen seen;
    // The optional lets the test drop the receiver at a chosen moment while the dialog is still
    // up.
    auto rx = std::make_optional(request_dialog<PromptResult>(owner.request(), loop.foreground,
                                                              answering(0, &seen), threads.starter()));
    loop.settle();
    ASSERT_EQ(threads.started.size(), 1u);
    rx.reset();
    loop.settle();
    EXPECT_TRUE(owner.lock.is_locked()) << "held until the dialog is gone";
    // The body still runs and sends its answer after the caller has left, so that send must be
    // harmless. The lock is freed after the thread has ended and the loop has run, not when the
    // receiver is dropped.
    threads.run(0);
    ASSERT_TRUE(seen.flags);
    EXPECT_TRUE(seen.flags->cancel->load());
    loop.settle();
    EXPECT_FALSE(owner.lock.is_locked());
}

TEST(DialogRequest, AThreadThatCannotStartOrEndsWithoutAResultIsAnError) {
    DialogLoop loop;
    FakeOwner owner;
    FakeThreads threads;
    threads.refuse = "no thread for you";
    auto refused =
        request_dialog<PromptResult>(owner.request(), loop.foreground, answering(0), threads.starter());
    loop.settle();
    EXPECT_EQ(error_of(refused), "no thread for you");
    // A failed start must give the lock back, or the next request for this owner would wait for
    // ever.
    EXPECT_FALSE(owner.lock.is_locked());
    threads.refuse.reset();
    // This body destroys its sender without using it. The caller must get an error that says so,
    // not a bare cancelled channel.
    DialogBody<PromptResult> silent = [](std::uintptr_t, DialogFlags,
                                         OneshotSender<DialogResult<PromptResult>>) {};
    auto rx =
        request_dialog<PromptResult>(owner.request(), loop.foreground, std::move(silent), threads.starter());
    loop.settle();
    threads.run(0);
    loop.settle();
    EXPECT_EQ(error_of(rx), "the dialog's result channel was cancelled");
    EXPECT_FALSE(owner.lock.is_locked());
}

TEST(DialogThread, TheSkeletonAroundTheDialog) {
    struct Case {
        const char* name;
        // The two failure switches make a step fail. Of the other two, set_before sets the closed
        // flag and set_after the cancel flag, so each flag is shown to cancel the dialog.
        bool fail_apartment, fail_timer, set_before, set_after;
        std::string result;
        std::vector<std::string> calls;
    } cases[] = {
        {"shown",
         false,
         false,
         false,
         false,
         "2",
         {"enter", "start timer", "show", "stop timer 42", "leave"}},
        {"flag set after the dialog returned",
         false,
         false,
         false,
         true,
         "dialog cancelled",
         {"enter", "start timer", "show", "stop timer 42", "leave"}},
        {"flag set before",
         false,
         false,
         true,
         false,
         "dialog cancelled",
         {"enter", "start timer", "stop timer 42", "leave"}},
        {"no apartment", true, false, false, false, "no apartment", {"enter"}},
        {"no timer",
         false,
         true,
         false,
         false,
         "starting native dialog cancellation timer: no timer",
         {"enter", "start timer", "leave"}},
    };
    // Steps that succeeded are undone in reverse order, and steps that failed are not undone:
    // without an apartment nothing is left, and without a timer none is stopped. A flag set
    // beforehand skips the showing but still stops the timer and leaves the apartment.
    for (const auto& c : cases) {
        RecordingSteps steps;
        steps.fail_apartment = c.fail_apartment;
        steps.fail_timer = c.fail_timer;
        DialogFlags flags;
        flags.closed = std::make_shared<std::atomic<bool>>(c.set_before);
        auto result = run_dialog_thread<PromptResult>(steps, flags, [&]() -> DialogResult<PromptResult> {
            steps.calls.push_back("show");
            // The flag goes up after the dialog has its answer. The skeleton must check again and
            // answer "dialog cancelled" in place of the index 2.
            if (c.set_after) flags.cancel->store(true);
            return std::optional<std::size_t>(2);
        });
        EXPECT_EQ(result ? std::to_string(result->value()) : result.error().to_string(), c.result) << c.name;
        EXPECT_EQ(steps.calls, c.calls) << c.name;
    }
}

TEST(PromptRequest, WhatTheFrameworkReceivesAndWhatIsLogged) {
    struct Case {
        const char* name;
        bool closed_before;
        // When this is true, the test closes the owner while the prompt is waiting for the lock.
        bool drop_before_shown;
        std::optional<std::size_t> pressed;
        std::optional<std::size_t> received;
        std::vector<std::string> logged;
    } cases[] = {
        {"an answer", false, false, 1, 1, {}},
        {"a pressed id that matches no answer", false, false, std::nullopt, std::nullopt, {}},
        {"an owner already closed", true, false, 0, std::nullopt, {"dialog owner has closed"}},
        {"an owner closed while the prompt waits for the lock",
         false,
         true,
         0,
         std::nullopt,
         {"native dialog thread stopped"}},
    };
    for (const auto& c : cases) {
        DialogLoop loop;
        FakeOwner owner;
        FakeThreads threads;
        ScopedLogCapture log;
        owner.closed->store(c.closed_before);
        // The lock is held in every row, so a prompt for an open owner waits here first. The owner
        // already closed is refused without needing the lock.
        auto held = owner.lock.try_lock();
        auto rx = request_prompt(owner.request(), loop.foreground, answering(c.pressed), threads.starter());
        loop.settle();
        if (c.drop_before_shown) owner.closed->store(true);
        held.reset();
        loop.settle();
        // The rows with a closed owner start no thread, so there may be nothing to run.
        if (!threads.started.empty()) threads.run(0);
        loop.settle();
        auto got = rx.try_recv();
        EXPECT_EQ(got ? std::optional<std::size_t>(*got) : std::nullopt, c.received) << c.name;
        if (!c.received) {
            // The receiver carries a plain index and has no room for an error. A missing answer, a
            // closed owner and a stopped request all arrive as a cancelled channel, and the log
            // alone tells them apart.
            EXPECT_EQ(got.error(), OneshotError::canceled) << c.name;
        }
        EXPECT_EQ(log.take_messages(), c.logged) << c.name;
    }
}

TEST(PromptRequest, DroppingTheAnswerReceiverClosesTheDialog) {
    DialogLoop loop;
    FakeOwner owner;
    FakeThreads threads;
    Seen seen;
    auto rx = std::make_optional(
        request_prompt(owner.request(), loop.foreground, answering(0, &seen), threads.starter()));
    loop.settle();
    ASSERT_EQ(threads.started.size(), 1u);
    // The caller holds the prompt's own receiver, not that of the dialog request beneath it.
    // Dropping it must still reach the dialog's cancel flag.
    rx.reset();
    loop.settle();
    threads.run(0);
    ASSERT_TRUE(seen.flags);
    EXPECT_TRUE(seen.flags->cancel->load());
    loop.settle();
    EXPECT_FALSE(owner.lock.is_locked());
}
