// The speech client against the scripted fake helper (AF_UNIX: native only).

#include "qv-dictation/stt_client.h"
#include "qv-base/log_capture.h"
#include "qv-os/error.h"
#include "qv-os/socket.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
namespace stt = qv::proto::stt;
using namespace std::chrono_literals;
using qv::dictation::SpeechClientConfig;
using qv::dictation::SpeechClientTimes;
using qv::dictation::SpeechHelperClient;
using qv::testing::TempDir;

namespace {

fs::path fake_helper() {
    return qv::testing::program_dir() / "qv-fake-stt";
}

SpeechClientConfig fake_config(const TempDir& dir, std::string mode,
                               std::vector<std::pair<std::string, std::string>> more = {}) {
    SpeechClientConfig c;
    c.program = fake_helper();
    c.runtime_dir = dir / "run" / "deeper";
    c.env.remove = {"FAKE_STT_MODE"};
    c.env.set = {{"FAKE_STT_MODE", std::move(mode)}};
    for (auto& p : more)
        c.env.set.push_back(std::move(p));
    c.idle_secs = 60;
    return c;
}

SpeechClientTimes fast_times() {
    SpeechClientTimes t;
    t.connect_window = 2s;
    t.hello_window = 1s;
    t.load_window = 300ms;
    t.stop_window = 300ms;
    return t;
}

stt::LoadParams load_params(std::string model = "base.en") {
    stt::LoadParams p;
    p.model_id = std::move(model);
    p.model_path = "/models/x.bin";
    p.data_dir = "/data";
    return p;
}

// Progress as "{pct}", partial updates as "{text} {chunk}/{chunks} {pct}".
struct Sink : qv::dictation::TranscribeSink {
    std::vector<std::string> seen;
    void progress(std::int32_t pct) override { seen.push_back(std::to_string(pct)); }
    void partial(const std::string& text, std::uint32_t chunk, std::uint32_t chunks,
                 std::int32_t pct) override {
        seen.push_back(text + " " + std::to_string(chunk) + "/" + std::to_string(chunks) + " " +
                       std::to_string(pct));
    }
};

using Strings = std::vector<std::string>;

std::chrono::steady_clock::duration since(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start;
}

// Neither running nor left as a zombie.
bool process_gone(std::uint32_t pid) {
    for (int i = 0; i < 200; ++i) {
        if (!fs::exists(fs::path("/proc") / std::to_string(pid))) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The processes whose parent is this test program, zombies included.
std::set<std::string> own_children() {
    std::set<std::string> found;
    std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process gone meanwhile reads as nothing: its file does not open, or, opened
        // before it went, fails to read, which getline turns into the stream's bad bit
        // where reading through the buffer's iterator would throw.
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (name) state ppid ...": the name may hold spaces, so read after its ')'.
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid == self) found.insert(name);
    }
    return found;
}

// The children started since `before`.
std::set<std::string> new_children(const std::set<std::string>& before) {
    std::set<std::string> found;
    for (const std::string& pid : own_children())
        if (!before.contains(pid)) found.insert(pid);
    return found;
}

// Waits up to 2 s for every child started since `before` to be gone and reaped.
std::set<std::string> children_left(const std::set<std::string>& before) {
    std::set<std::string> left = new_children(before);
    for (int i = 0; i < 200 && !left.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        left = new_children(before);
    }
    return left;
}

std::string found_from(const fs::path& program, std::vector<std::pair<std::string, std::string>> env = {}) {
    qv::os::Command c;
    c.program = program;
    c.args = {"find-helper"};
    c.env_remove = {"QV_STT_BIN"};
    c.env_set = std::move(env);
    c.std_out = qv::os::Stdio::pipe();
    auto child = qv::os::spawn(c);
    if (!child) return "cannot start: " + child.error().message;
    auto text = child->take_stdout()->read_to_end();
    (void)child->wait();
    return text ? *text : "";
}

TEST(FindSpeechHelper, BesideTheProgramThenLibexecThenLibThenTheBareName) {
    TempDir dir;
    fs::create_directories(dir / "bin");
    fs::copy_file(fake_helper(), dir / "bin" / "app");
    fs::create_directories(dir / "bin" / "qv-stt");  // a folder is passed over
    EXPECT_EQ(found_from(dir / "bin" / "app"), "qv-stt");
    EXPECT_EQ(found_from(dir / "bin" / "app", {{"QV_STT_BIN", ""}}), "");
    EXPECT_EQ(found_from(dir / "bin" / "app", {{"QV_STT_BIN", "/no/such"}}), "/no/such");
    fs::create_directories(dir / "lib" / "tolvane");
    qv::testing::write_file(dir / "lib" / "tolvane" / "qv-stt", "x");
    EXPECT_EQ(found_from(dir / "bin" / "app"), (dir / "bin" / "../lib/tolvane/qv-stt").string());
    fs::create_directories(dir / "libexec" / "tolvane");
    qv::testing::write_file(dir / "libexec" / "tolvane" / "qv-stt", "x");
    EXPECT_EQ(found_from(dir / "bin" / "app"), (dir / "bin" / "../libexec/tolvane/qv-stt").string());
    fs::remove(dir / "bin" / "qv-stt");
    qv::testing::write_file(dir / "bin" / "qv-stt", "x");
    EXPECT_EQ(found_from(dir / "bin" / "app"), (dir / "bin" / "qv-stt").string());
}

TEST(SpeechClient, EachFailedStartGivesItsMessage) {
    struct Case {
        const char* mode;
        std::string message;  // a prefix
    };
    const Case cases[] = {
        {"exit1", "the speech helper exited at once (exit code: 1); is the installation complete?"},
        {"never-listen", "the speech helper never listened on "},
        {"no-hello", "the speech helper did not say hello (Timeout)"},
        {"garbage", "the speech helper did not say hello (Timeout)"},
        {"protocol2", "the speech helper speaks protocol 2, this app speaks 1"},
        {"bad-utf8", "the speech helper did not say hello (Bye { reason: \"the connection closed\" })"},
        {"notice-first", "the speech helper did not say hello (Notice { message: \"warming up\" })"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        auto before = own_children();
        SpeechHelperClient client(fake_config(dir, c.mode), fast_times());
        auto started = client.start_speech_helper();
        ASSERT_FALSE(started);
        EXPECT_TRUE(started.error().message.starts_with(c.message)) << started.error().message;
        EXPECT_FALSE(client.is_running());
        // The failed helper is killed and reaped, whichever step refused it.
        EXPECT_EQ(children_left(before), std::set<std::string>{});
    }

    TempDir dir;
    auto config = fake_config(dir, "");
    config.program = "";
    SpeechHelperClient client(config, fast_times());
    auto started = client.start_speech_helper();
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().message.starts_with("cannot start the speech helper : "))
        << started.error().message;
}

// The socket may be held by the helper the client started or by a process of the
// helper's (the program behind a wrapper script), whatever process its hello names.
TEST(SpeechClient, AProcessOfTheHelpersMayHoldItsSocket) {
    for (const char* mode : {"grandchild", "wrong-pid"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        SpeechHelperClient client(fake_config(dir, mode), fast_times());
        auto ready = client.request(load_params());
        ASSERT_TRUE(ready) << ready.error().message;
        EXPECT_EQ(ready->model_id, "base.en");
    }
}

// Another program of this user's that listens on the socket first is refused, and the
// helper that was started is ended.
TEST(SpeechClient, AnotherProcessOnTheSocketIsRefused) {
    TempDir dir;
    auto before = own_children();
    SpeechHelperClient client(fake_config(dir, "never-listen"), fast_times());
    // The next start's socket: a start that cannot run its program uses up a number too.
    auto config = fake_config(dir, "");
    config.program = "";
    SpeechHelperClient probe_numbers(config, fast_times());
    ASSERT_FALSE(probe_numbers.start_speech_helper());
    const fs::path used = probe_numbers.last_socket_path();
    const std::string stem = used.stem().string();
    const std::uint64_t next = std::stoull(stem.substr(stem.rfind('-') + 1)) + 1;
    const fs::path socket = used.parent_path() / ("qv-stt-" + std::to_string(::getpid()) + "-" +
                                                  std::to_string(next) + ".sock");
    auto listener = qv::os::LocalListener::bind(socket);
    ASSERT_TRUE(listener) << listener.error().message;

    auto started = client.start_speech_helper();
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().message.starts_with("the speech helper's socket belongs to process " +
                                                    std::to_string(::getpid()) + ", not to the helper "))
        << started.error().message;
    EXPECT_EQ(client.last_socket_path(), socket);
    EXPECT_FALSE(client.is_running());
    EXPECT_EQ(children_left(before), std::set<std::string>{});
}

// Where the system cannot name the process at the other end of the socket, the helper is
// used without that check, and the log says so once; a question that fails otherwise
// fails the start with the system's words.
TEST(SpeechClient, ASocketWhoseHolderTheSystemCannotNameIsUsedUnchecked) {
    auto* logs = qv::base::capture_logs();
    ASSERT_NE(logs, nullptr);
    struct Case {
        std::string name;
        int code;
        bool started;
    };
    const Case cases[] = {{"cannot name peers", EOPNOTSUPP, true}, {"a failed question", ENOTCONN, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto before = own_children();
        SpeechClientTimes times = fast_times();
        times.peer_lookup = [code = c.code](const qv::os::LocalStream&) {
            return std::expected<std::uint32_t, qv::os::PeerPidError>(std::unexpected(
                qv::os::PeerPidError{qv::os::peer_pid_unsupported(code), qv::os::os_error(code)}));
        };
        logs->take();
        {
            SpeechHelperClient client(fake_config(dir, ""), times);
            auto ready = client.request(load_params());
            EXPECT_EQ(ready.has_value(), c.started);
            if (!c.started) {
                EXPECT_EQ(ready.error().message, qv::os::os_error(c.code).message);
            }
        }
        const std::string skipped = "this system cannot tell which process holds the speech helper's socket (" +
                                    qv::os::os_error_text(c.code) + "): it is used without that check";
        int said = 0;
        for (const auto& r : logs->take()) {
            if (r.target == "qv_dictation::stt_client" && r.message == skipped) ++said;
        }
        EXPECT_EQ(said, c.started ? 1 : 0);
        EXPECT_EQ(children_left(before), std::set<std::string>{});
    }
}

TEST(SpeechClient, LoadsTranscribesAndStartsOnlyOnce) {
    TempDir dir;
    SpeechHelperClient client(fake_config(dir, ""), fast_times());
    auto ready = client.request(load_params());
    ASSERT_TRUE(ready) << ready.error().message;
    EXPECT_EQ(ready->model_id, "base.en");
    auto pid = client.is_running();
    ASSERT_TRUE(pid);
    fs::path first_socket = client.last_socket_path();
    EXPECT_EQ(first_socket.parent_path(), dir / "run" / "deeper");

    // A start while the helper runs starts nothing.
    ASSERT_TRUE(client.start_speech_helper());
    EXPECT_EQ(client.last_socket_path(), first_socket);
    EXPECT_EQ(client.is_running(), pid);

    Sink sink;
    stt::TranscribeParams t{7, "a.wav", "en", "", false};
    auto result = client.transcribe(t, 2s, sink);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->id, 7u);
    EXPECT_EQ(result->text, "heard a.wav");
    EXPECT_EQ(sink.seen, Strings{"50"});
    EXPECT_TRUE(client.take_notices().empty());
}

// Results and errors for other ids, and errors without one, are passed over; a result on
// the helper's last line, with no line feed after it, still ends the wait.
TEST(SpeechClient, OnlyTheTranscriptionsOwnResultEndsItsWait) {
    for (const char* mode : {"other-id", "stray-errors", "unterminated"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        SpeechHelperClient client(fake_config(dir, mode), fast_times());
        ASSERT_TRUE(client.request(load_params()));
        Sink sink;
        auto result = client.transcribe({3, "b.wav", "", "", false}, 2s, sink);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->id, 3u);
        EXPECT_EQ(result->text, "heard b.wav");
    }
}

TEST(SpeechClient, AnErrorWithoutIdFailsALoad) {
    TempDir dir;
    SpeechHelperClient client(fake_config(dir, "load-error"), fast_times());
    auto ready = client.request(load_params());
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().message, "no model here");
    EXPECT_TRUE(client.is_running());
}

TEST(SpeechClient, SilentHelpers) {
    TempDir dir;
    SpeechHelperClient client(fake_config(dir, "silent"), fast_times());
    auto ready = client.request(load_params());
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().message, "the speech helper did not answer in 0 s");
    // The silent load ended the helper.
    EXPECT_FALSE(client.is_running());

    // A silent transcription fails with the limit's seconds, and the helper stays.
    ASSERT_TRUE(client.start_speech_helper());
    auto pid = client.is_running();
    ASSERT_TRUE(pid);
    Sink sink;
    auto started = std::chrono::steady_clock::now();
    auto result = client.transcribe({1, "c.wav", "", "", false}, 1500ms, sink);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the speech helper did not answer in 1 s");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
    EXPECT_EQ(client.is_running(), pid);
}

// For the helpers that take 250 ms a step: a load window of three steps.
SpeechClientTimes three_steps() {
    auto times = fast_times();
    times.load_window = 750ms;
    return times;
}

// The drip helper sends one progress or partial event every 250 ms, five in all, against
// a window of 750 ms: only the renewals keep the wait going (a load's by progress events,
// a transcription's by three partials in a row).
TEST(SpeechClient, ProgressAndPartialEventsRenewTheWindowAndNoticesAreKept) {
    TempDir dir;
    SpeechHelperClient client(fake_config(dir, "drip", {{"FAKE_STT_STEP_MS", "250"}}), three_steps());
    auto started = std::chrono::steady_clock::now();
    auto ready = client.request(load_params());
    ASSERT_TRUE(ready) << ready.error().message;
    EXPECT_GE(since(started), 1250ms);
    EXPECT_EQ(client.take_notices(), Strings{"loading slowly"});
    EXPECT_EQ(client.take_notices(), Strings{});

    // A transcription that runs out of time leaves its events in the queue: they renew the
    // next one's window and reach its sink, and its late result is passed over.
    Sink first;
    auto late = client.transcribe({1, "g.wav", "", "", false}, 100ms, first);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message, "the speech helper did not answer in 0 s");
    EXPECT_EQ(first.seen, Strings{});

    Sink second;
    started = std::chrono::steady_clock::now();
    auto result = client.transcribe({2, "h.wav", "", "", false}, 750ms, second);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->id, 2u);
    EXPECT_EQ(result->text, "heard h.wav");
    EXPECT_GE(since(started), 2000ms);
    const Strings five{"20", "part 2/5 40", "part 3/5 60", "part 4/5 80", "100"};
    Strings both = five;
    both.insert(both.end(), five.begin(), five.end());
    EXPECT_EQ(second.seen, both);
    EXPECT_EQ(client.take_notices(), (Strings{"transcribing g.wav", "transcribing h.wav"}));
}

TEST(SpeechClient, NoticesAloneDoNotRenewALoadsWindow) {
    TempDir dir;
    SpeechHelperClient client(fake_config(dir, "notices", {{"FAKE_STT_STEP_MS", "350"}}), three_steps());
    auto ready = client.request(load_params());
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error().message, "the speech helper did not answer in 0 s");
    EXPECT_FALSE(client.is_running());
    // The notices come 0, 0.35, 0.7, 1.05 and 1.4 s into the wait: a window of 750 ms keeps
    // the first two and ends long before the fifth, which a wait renewed by each notice
    // would outlast. (Counted rather than timed: the helper's start and end are no part of
    // the window, and take their own time on a loaded machine.)
    Strings notices = client.take_notices();
    EXPECT_GE(notices.size(), 2u);
    EXPECT_LT(notices.size(), 5u);
    EXPECT_EQ(notices, Strings(notices.size(), "still loading"));
}

// A reused model answers with the first model's id: the wait takes the first ready it finds.
TEST(SpeechClient, AReadyLeftInTheQueueAnswersTheNextLoad) {
    TempDir dir;
    SpeechHelperClient client(fake_config(dir, "ready-twice"), fast_times());
    auto first = client.request(load_params("first"));
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->model_id, "first");
    std::this_thread::sleep_for(200ms);  // the second ready is queued by now
    auto next = client.request(load_params("second"));
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(next->model_id, "first");
}

// The once-deaf helper stops reading after its load and leaves its connection to a child
// of its own: it has exited, yet its connection stays open, so the client still counts it
// as running and only the write tells otherwise.
TEST(SpeechClient, AFailedWriteStartsTheHelperAgainAndSendsTheTranscriptionOnceMore) {
    auto* logs = qv::base::capture_logs();
    ASSERT_NE(logs, nullptr);
    TempDir dir;
    auto times = fast_times();
    times.load_window = 3s;
    SpeechHelperClient client(fake_config(dir, "once-deaf", {{"FAKE_STT_MARK", (dir / "mark").string()}}),
                              times);
    auto none = client.send_request(stt::Request(stt::PingParams{}));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "the speech helper is not running");

    ASSERT_TRUE(client.request(load_params("first")));
    auto pid = client.is_running();
    ASSERT_TRUE(pid);
    fs::path socket = client.last_socket_path();
    auto gone = client.send_request(stt::Request(stt::PingParams{}));
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().message.starts_with("the speech helper is gone: ")) << gone.error().message;

    logs->take();
    Sink sink;
    auto result = client.transcribe({5, "i.wav", "", "", false}, 2s, sink);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->text, "heard i.wav");
    EXPECT_NE(client.last_socket_path(), socket);
    EXPECT_NE(client.is_running(), pid);
    std::vector<qv::base::CapturedRecord> expected{
        {qv::base::LogLevel::warn, "qv_dictation::stt_client",
         gone.error().message + "; starting the speech helper again"},
        {qv::base::LogLevel::info, "qv_dictation::stt_client",
         "the speech helper had left: loading first again"},
    };
    std::vector<qv::base::CapturedRecord> logged;
    for (auto& r : logs->take()) {
        if (r.target == "qv_dictation::stt_client") logged.push_back(std::move(r));
    }
    EXPECT_EQ(logged, expected);
}

TEST(SpeechClient, AKilledHelperEndsTheWaitAndIsStartedAgainWithItsModel) {
    TempDir dir;
    SpeechHelperClient client(fake_config(dir, ""), fast_times());
    Sink sink;
    auto none = client.transcribe({1, "d.wav", "", "", false}, 1s, sink);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "the speech helper had left, and there is no model to load again");

    ASSERT_TRUE(client.request(load_params("small")));
    fs::path first = client.last_socket_path();
    client.kill();
    EXPECT_FALSE(client.is_running());
    client.ping();  // starts nothing
    EXPECT_EQ(client.last_socket_path(), first);
    auto result = client.transcribe({2, "e.wav", "", "", false}, 2s, sink);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_NE(client.last_socket_path(), first);
}

// A helper that left on its idle time, and one that closed its connection but still runs:
// neither counts as running, the next transcription starts a new one with the model, and
// the old process is not left behind.
TEST(SpeechClient, AHelperThatLeftIsReplacedAndNotLeftBehind) {
    for (const char* mode : {"", "hang-up"}) {
        SCOPED_TRACE(mode);
        TempDir dir;
        auto config = fake_config(dir, mode, {{"FAKE_STT_MARK", (dir / "mark").string()}});
        config.idle_secs = 1;
        SpeechHelperClient client(config, fast_times());
        auto before = own_children();
        ASSERT_TRUE(client.request(load_params("small")));
        // The one that hangs up may have gone from is_running already.
        std::set<std::string> started = new_children(before);
        ASSERT_EQ(started.size(), 1u);
        std::uint32_t old = static_cast<std::uint32_t>(std::stoul(*started.begin()));
        fs::path first = client.last_socket_path();
        for (int i = 0; i < 300 && client.is_running(); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_FALSE(client.is_running());
        Sink sink;
        auto result = client.transcribe({4, "f.wav", "", "", false}, 2s, sink);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->text, "heard f.wav");
        EXPECT_NE(client.last_socket_path(), first);
        EXPECT_TRUE(process_gone(old));
    }
}

TEST(SpeechClient, ARestartBetweenALoadsSendAndItsWaitFailsOnlyThatLoad) {
    TempDir dir;
    auto times = fast_times();
    times.load_window = 3s;
    std::atomic<SpeechHelperClient*> self{nullptr};
    std::atomic<bool> paused{false};
    std::optional<qv::base::Result<stt::Ready>> other;
    times.after_load_send = [&] {
        if (paused.exchange(true)) return;
        // Another thread kills the helper and loads on a new one meanwhile.
        std::thread([&] {
            self.load()->kill();
            other = self.load()->request(load_params("second"));
        }).join();
    };
    SpeechHelperClient client(fake_config(dir, ""), times);
    self = &client;
    // The first helper answers "slow" late: it is killed before.
    auto first = client.request(load_params("slow"));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message, "the speech helper stopped (the connection closed)");
    ASSERT_TRUE(other.has_value());
    ASSERT_TRUE(*other) << (*other).error().message;
    EXPECT_EQ((**other).model_id, "second");
    EXPECT_TRUE(client.is_running());
}

TEST(SpeechClient, IsRunningAnswersWhileAStartWaitsForASlowHello) {
    TempDir dir;
    auto times = fast_times();
    times.hello_window = 5s;
    SpeechHelperClient client(fake_config(dir, "", {{"FAKE_STT_HELLO_DELAY_MS", "1500"}}), times);
    std::thread start([&] { EXPECT_TRUE(client.start_speech_helper()); });
    std::this_thread::sleep_for(300ms);
    auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.is_running());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 200ms);
    start.join();
    EXPECT_TRUE(client.is_running());
}

TEST(SpeechClient, StoppingKillsAHelperThatIgnoresBye) {
    TempDir dir;
    std::uint32_t pid = 0;
    auto started = std::chrono::steady_clock::now();
    {
        SpeechHelperClient client(fake_config(dir, "ignore-bye"), fast_times());
        ASSERT_TRUE(client.request(load_params()));
        pid = client.is_running().value_or(0);
        started = std::chrono::steady_clock::now();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_TRUE(process_gone(pid));

    // A helper that leaves on bye ends the stop without waiting out the window.
    auto slow = fast_times();
    slow.stop_window = 5s;
    {
        SpeechHelperClient client(fake_config(dir, ""), slow);
        ASSERT_TRUE(client.request(load_params()));
        pid = client.is_running().value_or(0);
        started = std::chrono::steady_clock::now();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
    EXPECT_TRUE(process_gone(pid));
}

}  // namespace
