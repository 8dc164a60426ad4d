#pragma once
// What the session tests share: a waker that counts, polling with a time limit, the
// events a view would drain, and sessions on the fake pseudo-console.

#include "qv-base/path_text.h"
#include "qv-term/fake_pty.h"
#include "qv-term/session.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qv::term::testing {

using namespace std::chrono_literals;

struct WakeCounter {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    Waker waker() const {
        return [c = count] { c->fetch_add(1); };
    }
    int value() const { return count->load(); }
};

// Polls until the condition holds; false after the time limit.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Takes what is queued, as the view's drain does (without clearing the wake flag).
inline std::vector<TerminalEvent> drain(const TerminalSession& session) {
    std::vector<TerminalEvent> out;
    while (auto event = session.try_next_event())
        out.push_back(std::move(*event));
    return out;
}

template <class T>
std::vector<T> events_of(const std::vector<TerminalEvent>& events) {
    std::vector<T> out;
    for (const auto& e : events) {
        if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
    }
    return out;
}

// How many status answers (ESC [ 0 n) the input holds, and the input without them: the
// tests follow output with a status request to know when the emulator has parsed it.
inline std::size_t status_replies(const std::string& input) {
    std::size_t n = 0;
    for (auto at = input.find("\x1b[0n"); at != std::string::npos; at = input.find("\x1b[0n", at + 1))
        ++n;
    return n;
}
inline std::string without_status_replies(std::string input) {
    for (auto at = input.find("\x1b[0n"); at != std::string::npos; at = input.find("\x1b[0n"))
        input.erase(at, 4);
    return input;
}

// A session on a fake pseudo-console.
struct FakeSession {
    std::shared_ptr<FakePtyWorld> world = std::make_shared<FakePtyWorld>();
    WakeCounter wakes;
    std::optional<TerminalSession> session;

    // `arrange` sets the world up before the start.
    explicit FakeSession(TerminalOptions options = {}, SpawnOptions spawn = {},
                         std::chrono::milliseconds reaper_grace = 1500ms,
                         const std::function<void(FakePtyWorld&)>& arrange = {}) {
        if (arrange) arrange(*world);
        if (spawn.argv.empty()) spawn.argv = {"prog"};
        auto started = spawn_shell(std::move(spawn), options, wakes.waker(), setup(reaper_grace));
        if (!started) throw std::runtime_error(started.error().message());
        session = std::move(*started);
    }
    SessionSetup setup(std::chrono::milliseconds reaper_grace) const {
        SessionSetup s;
        s.spawner = std::make_shared<FakePtySpawner>(world);
        s.reaper_grace = reaper_grace;
        return s;
    }
    // Drops the test's handle, the last one unless a test took another.
    void release() { session.reset(); }
    const TerminalSession& operator*() const { return *session; }
    const TerminalSession* operator->() const { return &*session; }

    // Output from the program, waited for until the emulator has parsed it: a status
    // request follows it, and its answer reaches the input only after everything before.
    void output(const std::string& bytes) {
        std::size_t before = count_status_replies();
        world->push_output(bytes + "\x1b[5n");
        ASSERT_TRUE(eventually([&] { return count_status_replies() > before; })) << "output not parsed";
    }
    std::size_t count_status_replies() const { return status_replies(world->input()); }
    // Whether the input (without the status answers) comes to be this. Colour queries
    // are answered after the parse, so after the status answer.
    bool input_becomes(const std::string& expected) const {
        return eventually([&] { return input() == expected; }, 5s);
    }
    // The input without the status answers that output() caused.
    std::string input() const { return without_status_replies(world->input()); }
};

// The helper program of the session tests (tests/child).
inline std::string test_child() {
#ifdef _WIN32
    return qv::base::path_text(qv::testing::program_dir() / "qv-term-test-child.exe");
#else
    return qv::testing::program_dir() / "qv-term-test-child";
#endif
}

// A session on the system's pseudo-console, with the events it queued kept.
struct NativeSession {
    WakeCounter wakes;
    std::optional<TerminalSession> session;
    std::vector<TerminalEvent> events;

    explicit NativeSession(std::vector<std::string> argv, SpawnOptions spawn = {},
                           TerminalOptions options = {}, SessionSetup setup = {}) {
        spawn.argv = std::move(argv);
        auto started = spawn_shell(std::move(spawn), options, wakes.waker(), setup);
        if (!started) throw std::runtime_error(started.error().message());
        session = std::move(*started);
    }
    const TerminalSession* operator->() const { return &*session; }
    const TerminalSession& operator*() const { return *session; }

    bool screen_shows(const std::string& text, std::chrono::milliseconds limit = 10s) const {
        return eventually([&] { return session->read_screen_text().find(text) != std::string::npos; }, limit);
    }
    // Waits for the end of the program and gives the exits reported (one, as a rule).
    std::vector<TerminalExit> exits(std::chrono::milliseconds limit = 20s) {
        eventually(
            [&] {
                auto more = drain(*session);
                events.insert(events.end(), more.begin(), more.end());
                return !events_of<terminal_event::ChildExited>(events).empty();
            },
            limit);
        std::this_thread::sleep_for(50ms);
        auto later = drain(*session);
        events.insert(events.end(), later.begin(), later.end());
        std::vector<TerminalExit> out;
        for (const auto& e : events_of<terminal_event::ChildExited>(events))
            out.push_back(e.exit);
        return out;
    }
};

}  // namespace qv::term::testing
