// The first-input watch against a program played by the test.

#include "qv-term/initial_input.h"

#include "qv-config/settings.h"
#include "session_support.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace qv::term;
using namespace qv::term::testing;
using Clock = std::chrono::steady_clock;

// The notifier captures its own shared pointers, not the Notes object, so a call from the watch
// stays valid after the Notes object is gone. Writer and reader take the same mutex, and get()
// hands out a copy.
struct Notes {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> shown = std::make_shared<std::vector<std::string>>();
    Notifier notifier() const {
        return [m = mutex, s = shown](const std::string& title, const std::string& body, int kind) {
            std::lock_guard lock(*m);
            s->push_back(title + "|" + body + "|" + std::to_string(kind));
        };
    }
    std::vector<std::string> get() const {
        std::lock_guard lock(*mutex);
        return *shown;
    }
};

InitialInputPlan plan(std::string text, std::vector<std::string> texts, std::chrono::milliseconds quiet,
                      std::chrono::milliseconds timeout, bool enter) {
    InitialInputPlan p;
    p.text = std::move(text);
    p.when_screen_shows = std::move(texts);
    p.quiet = quiet;
    p.timeout = timeout;
    p.enter = enter;
    return p;
}

// True says only that the outcome left pending within the limit. Which end was reached is for the
// caller to check.
bool finishes(const InitialInputWatch& watch, std::chrono::milliseconds limit = 10s) {
    return eventually([&] { return watch.outcome() != InitialInputOutcome::pending; }, limit);
}

TEST(InitialInput, ThePlanClampsTheProfilesTimes) {
    qv::config::InitialInput input;
    input.text = "hello";
    input.when_screen_shows = {">"};
    input.enter = false;
    struct Case {
        std::uint64_t quiet_ms, timeout_secs;
        std::chrono::milliseconds quiet, timeout;
    };
    // The first row is within range and kept. The second is raised to the lower bounds of 50 ms
    // and 1 s, the third is cut to the upper bounds of 10000 ms and 600 s, and the last sits
    // exactly on the lower bounds.
    const Case cases[] = {
        {700, 90, 700ms, 90s}, {0, 0, 50ms, 1s}, {20000, 9999, 10000ms, 600s}, {50, 1, 50ms, 1s}};
    for (const Case& c : cases) {
        input.quiet_ms = c.quiet_ms;
        input.timeout_secs = c.timeout_secs;
        InitialInputPlan p = InitialInputPlan::from_settings(input);
        EXPECT_EQ(p.quiet, c.quiet);
        EXPECT_EQ(p.timeout, c.timeout);
        EXPECT_EQ(p.text, "hello");
        EXPECT_EQ(p.when_screen_shows, std::vector<std::string>{">"});
        EXPECT_FALSE(p.enter);
    }
}

TEST(InitialInput, ReadinessPolls) {
    // The polls get made-up instants relative to t0, so the limits are checked to the millisecond
    // without sleeping.
    const auto t0 = Clock::now();
    std::string screen = "Welcome\nready>\n";
    int reads = 0;
    auto read = [&] {
        ++reads;
        return screen;
    };
    auto rule = [&](std::vector<std::string> texts) {
        ReadyRule r;
        r.texts = std::move(texts);
        r.quiet = 500ms;
        r.timeout = 2000ms;
        // Both the quiet time and the time-out run from t0 until a poll sees a change in the
        // output.
        r.started = r.last_change = t0;
        return r;
    };
    // No texts: ready once quiet; the first output seen restarts the quiet time.
    ReadyRule r = rule({});
    EXPECT_EQ(screen_is_ready(r, t0 + 100ms, 0, read), Readiness::not_yet);
    EXPECT_EQ(screen_is_ready(r, t0 + 499ms, 0, read), Readiness::not_yet);
    EXPECT_EQ(screen_is_ready(r, t0 + 500ms, 0, read), Readiness::ready);
    r = rule({});
    // The count of 7 is new at 400 ms, so the quiet time of 500 ms starts again there: 800 ms is
    // only 400 ms later, 900 ms is just enough. The rule carries this state from poll to poll,
    // which is why each scenario starts with a fresh one.
    EXPECT_EQ(screen_is_ready(r, t0 + 400ms, 7, read), Readiness::not_yet);
    EXPECT_EQ(screen_is_ready(r, t0 + 800ms, 7, read), Readiness::not_yet);
    EXPECT_EQ(screen_is_ready(r, t0 + 900ms, 7, read), Readiness::ready);
    EXPECT_EQ(reads, 0) << "the screen is read only when there are texts to find";
    // Texts: read only once quiet; exact substrings; an empty text always matches.
    struct Case {
        std::vector<std::string> texts;
        Readiness at_quiet;
    };
    const Case cases[] = {
        {{"ready>"}, Readiness::ready},
        {{"READY>"}, Readiness::not_yet},
        {{"nope", "come"}, Readiness::ready},
        {{"ready> "}, Readiness::not_yet},  // rows are read without trailing blanks
        {{""}, Readiness::ready},
    };
    for (const Case& c : cases) {
        reads = 0;
        r = rule(c.texts);
        EXPECT_EQ(screen_is_ready(r, t0 + 100ms, 0, read), Readiness::not_yet);
        EXPECT_EQ(reads, 0);
        // By 600 ms the 500 ms of quiet are over, so this poll reads the screen once. One matching
        // text is enough: "nope" is absent, but "come" is found inside "Welcome".
        EXPECT_EQ(screen_is_ready(r, t0 + 600ms, 0, read), c.at_quiet) << c.texts[0];
        EXPECT_EQ(reads, 1);
    }
    // The time-out; readiness in the same poll wins.
    r = rule({"never"});
    EXPECT_EQ(screen_is_ready(r, t0 + 2000ms, 0, read), Readiness::timed_out);
    r = rule({"ready>"});
    EXPECT_EQ(screen_is_ready(r, t0 + 2000ms, 0, read), Readiness::ready);
    r = rule({});
    // The count of 9 first appears in this poll and restarts the quiet time, so the screen is not
    // ready just as the 2000 ms run out.
    EXPECT_EQ(screen_is_ready(r, t0 + 2000ms, 9, read), Readiness::timed_out) << "output just changed";
}

TEST(InitialInput, TypesAfterTheQuietTimeAndTheExpectedText) {
    FakeSession s;
    Notes notes;
    s.output("starting...");
    auto watch =
        start_initial_input_watch(*s, plan("hello", {"ready>"}, 100ms, 10s, true), "hello", notes.notifier());
    // Three times the quiet time passes, so only the missing "ready>" can be what holds the watch
    // back.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(watch.outcome(), InitialInputOutcome::pending);
    EXPECT_EQ(s.input(), "");
    // Taken before the output is sent, so the measured span covers the whole quiet time of 100 ms;
    // the check below allows 10 ms of slack.
    auto shown = Clock::now();
    s.output("\r\nready> ");
    ASSERT_TRUE(s.world->wait_for_input("hello", 5s));
    auto typed = Clock::now();
    EXPECT_GE(typed - shown, 90ms);
    ASSERT_TRUE(finishes(watch));
    EXPECT_EQ(watch.outcome(), InitialInputOutcome::typed);
    // The text and the carriage return arrive as separate steps, so the whole input is waited for
    // before the exact comparison.
    ASSERT_TRUE(s.world->wait_for_input("hello\r", 5s));
    EXPECT_EQ(s.input(), "hello\r");
    EXPECT_TRUE(notes.get().empty());
}

TEST(InitialInput, WithoutTextsItTypesOnceTheOutputIsQuiet) {
    FakeSession s;
    Notes notes;
    // A quiet time of 1000 ms is fifty times the 20 ms between the spinner's outputs, so a short
    // stall of the test does not count as quiet.
    auto watch = start_initial_input_watch(*s, plan("go", {}, 1000ms, 10s, false), "go", notes.notifier());
    // A spinner for a while: no typing while it turns.
    for (int i = 0; i < 10; ++i) {
        s.output("|");
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(s.input(), "");
    }
    // Read after the last 20 ms sleep, so about 980 ms of the quiet time are left; the bound of
    // 950 ms allows for that.
    auto last = Clock::now();
    ASSERT_TRUE(finishes(watch));
    EXPECT_EQ(watch.outcome(), InitialInputOutcome::typed);
    EXPECT_GE(Clock::now() - last, 950ms);
    ASSERT_TRUE(s.world->wait_for_input("go", 5s));
    EXPECT_EQ(s.input(), "go");
}

TEST(InitialInput, AProgramNeverReadyGetsNothingAndTheUserIsTold) {
    FakeSession s;
    Notes notes;
    s.output("loading");
    // The label "hi there" differs from the text "hi", so the message below shows that the user is
    // told the label.
    auto watch = start_initial_input_watch(*s, plan("hi", {"ready>"}, 50ms, 400ms, true), "hi there",
                                           notes.notifier());
    ASSERT_TRUE(finishes(watch));
    EXPECT_EQ(watch.outcome(), InitialInputOutcome::not_ready);
    EXPECT_EQ(s.input(), "");
    // The outcome is stored before the user is told.
    EXPECT_TRUE(eventually([&] { return !notes.get().empty(); }));
    EXPECT_EQ(notes.get(), std::vector<std::string>{
                               "A tab's first input was not typed|The program in the tab never showed the "
                               "screen that hi there waits for, so nothing was typed. Type it in the tab "
                               "yourself when you are ready.|0"});
}

TEST(InitialInput, EndsWithoutTypingWhenTheProgramEndsOrTheWatchIsCancelled) {
    {
        FakeSession s;
        Notes notes;
        auto watch =
            start_initial_input_watch(*s, plan("hi", {"ready>"}, 50ms, 10s, true), "hi", notes.notifier());
        // No signal and code 1. The watch must report this end long before its 10 s time-out, and
        // without a notice.
        s.world->exit_child({std::nullopt, 1});
        ASSERT_TRUE(finishes(watch));
        EXPECT_EQ(watch.outcome(), InitialInputOutcome::program_ended);
        EXPECT_TRUE(notes.get().empty());
    }
    {
        FakeSession s;
        auto watch = start_initial_input_watch(*s, plan("hi", {"ready>"}, 50ms, 10s, true), "hi", nullptr);
        // Gives the watch time to start polling, so that the cancel meets a running watch.
        std::this_thread::sleep_for(100ms);
        auto cancelled = Clock::now();
        watch.cancel();
        ASSERT_TRUE(finishes(watch));
        // Well before the time-out of 10 s.
        EXPECT_LT(Clock::now() - cancelled, 5s);
        EXPECT_EQ(watch.outcome(), InitialInputOutcome::abandoned);
        EXPECT_EQ(s.input(), "");
        s.world->exit_child({std::nullopt, 0});
    }
    {
        // The watch never keeps the session alive: released, it is gone for the watch.
        auto s = std::make_unique<FakeSession>();
        auto watch = start_initial_input_watch(**s, plan("hi", {"ready>"}, 50ms, 10s, true), "hi", nullptr);
        std::this_thread::sleep_for(100ms);
        s.reset();
        ASSERT_TRUE(finishes(watch));
        // A released session reads as abandoned, not as program_ended, which is kept for a program
        // whose end the watch could see.
        EXPECT_EQ(watch.outcome(), InitialInputOutcome::abandoned);
    }
}

// With Enter asked for, a program that ends right after the text gets no carriage return.
TEST(InitialInput, NoEnterForAProgramThatEndedAfterTheText) {
    FakeSession s;
    auto watch = start_initial_input_watch(*s, plan("bye", {}, 50ms, 10s, true), "bye", nullptr);
    // The exit has to fall between the text and the carriage return, so the test waits for the
    // text alone and ends the program at once.
    ASSERT_TRUE(s.world->wait_for_input("bye", 5s));
    s.world->exit_child({std::nullopt, 0});
    ASSERT_TRUE(finishes(watch));
    // The text did go in, yet the outcome is not typed, because the Enter that belongs to the plan
    // was never sent.
    EXPECT_EQ(watch.outcome(), InitialInputOutcome::abandoned);
    // Leaves time for a late carriage return to show up before the input is compared.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(s.input(), "bye");
}

}  // namespace
