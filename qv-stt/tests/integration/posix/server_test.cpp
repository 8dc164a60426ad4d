// qv-stt serve, started by the test itself (so the test is the program that started it)
// and talked to over its socket, as the main program does. Real time throughout.

#include "../program_test.h"

#include "qv-os/error.h"
#include "qv-os/files.h"
#include "qv-os/machine.h"
#include "qv-os/process_list.h"
#include "qv-os/process_watch.h"
#include "qv-os/socket.h"
#include "qv-proto/speech_wire.h"
#include "qv-stt/server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>

#include <sys/prctl.h>
#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;
using qv::stt::testing::helper_command;
using qv::stt::testing::jfk_path;
using qv::stt::testing::model_path;
using qv::stt::testing::test_plugin_dir;
using Clock = std::chrono::steady_clock;

// A started server with its error output read in the background.
struct Server {
    std::optional<qv::os::Child> child;
    std::string err;
    std::thread err_reader;
    std::filesystem::path socket;

    // `program` in place of the helper: a wrapper script that starts it.
    Server(const std::filesystem::path& socket_path, std::vector<std::string> extra,
           std::vector<std::pair<std::string, std::string>> env = {},
           const std::filesystem::path& plugins = qv::stt::testing::cpu_only_plugin_dir(),
           const std::optional<std::filesystem::path>& program = std::nullopt)
        : socket(socket_path) {
        std::vector<std::string> args = {"serve", "--socket", socket_path.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        auto command = helper_command(args, plugins, std::move(env));
        if (program) command.program = *program;
        command.std_in = qv::os::Stdio::null();
        command.std_out = qv::os::Stdio::null();
        command.std_err = qv::os::Stdio::pipe();
        auto started = qv::os::spawn(command);
        EXPECT_TRUE(started) << started.error().message;
        if (!started) return;
        child.emplace(std::move(*started));
        err_reader = std::thread([this, pipe = child->take_stderr()]() mutable {
            if (auto text = pipe->read_to_end()) err = *text;
        });
    }
    ~Server() {
        if (child) (void)child->kill();
        if (err_reader.joinable()) err_reader.join();
    }

    bool wait_for_socket() {
        for (auto until = Clock::now() + 20s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
            if (std::filesystem::exists(socket)) return true;
        }
        return false;
    }
    // The exit code, or -1 when the server has not ended within `limit` (it is killed);
    // the error output is complete afterwards.
    int finish(std::chrono::seconds limit = 240s) {
        std::optional<qv::os::ExitStatus> status;
        for (auto until = Clock::now() + limit; !status && Clock::now() < until;) {
            auto ended = child->try_wait();
            if (!ended) break;
            if (*ended)
                status = **ended;
            else
                std::this_thread::sleep_for(20ms);
        }
        if (!status) {
            ADD_FAILURE() << "the server did not end within " << limit.count() << " s";
            (void)child->kill();
            (void)child->wait();
        }
        if (err_reader.joinable()) err_reader.join();
        return status && status->code ? *status->code : -1;
    }
};

// Event lines off a connection.
struct Client {
    qv::os::LocalStream stream;
    std::string buffer;

    std::optional<std::string> line(std::chrono::seconds timeout = 120s) {
        (void)stream.set_read_timeout(timeout);
        for (;;) {
            std::size_t end = buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer.substr(0, end + 1);
                buffer.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            auto n = stream.read(chunk);
            if (!n || *n == 0) return std::nullopt;
            buffer.append(chunk, *n);
        }
    }
    // The next event other than progress.
    std::optional<qv::proto::stt::Event> event(std::chrono::seconds timeout = 120s) {
        for (;;) {
            auto text = line(timeout);
            if (!text) return std::nullopt;
            auto event = qv::proto::stt::read_event(*text);
            EXPECT_TRUE(event) << *text;
            if (!event) return std::nullopt;
            if (!std::holds_alternative<qv::proto::stt::ProgressEvent>(*event)) return std::move(*event);
        }
    }
    void send(const std::string& text) { ASSERT_TRUE(stream.write_all(text)); }
    void send(const qv::proto::stt::Request& request) { send(qv::proto::stt::write_request(request)); }
};

// Connects as the program's client does: the socket file is there from the bind, a moment
// before the helper listens on it, so a connection that fails is tried again for a while.
std::optional<Client> connect(const std::filesystem::path& socket) {
    auto stream = qv::os::LocalStream::connect(socket);
    for (auto until = Clock::now() + 20s; !stream && Clock::now() < until;) {
        std::this_thread::sleep_for(10ms);
        stream = qv::os::LocalStream::connect(socket);
    }
    EXPECT_TRUE(stream) << stream.error().error.message;
    if (!stream) return std::nullopt;
    return Client{std::move(*stream), {}};
}

qv::proto::stt::LoadParams cpu_load(const std::filesystem::path& data_dir) {
    qv::proto::stt::LoadParams p;
    p.model_id = "tiny";
    p.model_path = model_path();
    p.threads = 1;
    p.device = qv::proto::stt::CpuDevice{};
    p.data_dir = data_dir.string();
    return p;
}

// A process that the helper did not come from (the qv-os test child, started by the test
// as the helper was) connects to its socket and reads until the helper ends the connection.
qv::base::Result<qv::os::Child> connect_from_another_process(const std::filesystem::path& socket) {
    qv::os::Command other;
    other.program = qv::testing::program_dir() / "qv-os-test-child";
    other.args = {"connect-local", socket.string()};
    return qv::os::spawn(other);
}

TEST(HelperServer, OnlyTheParentGetsInAndIdleEndsItAfterATranscription) {
    qv::testing::TempDir dir;
    const auto socket = dir.path() / "run" / "stt.sock";
    Server server(socket, {"--idle-secs", "1"}, {{"QV_STT_AUTOCAL", "0"}});
    ASSERT_TRUE(server.wait_for_socket());

    // Another process that comes first is turned away; the socket stays for the parent.
    auto intruder = connect_from_another_process(socket);
    ASSERT_TRUE(intruder);
    auto intruder_end = intruder->wait();
    ASSERT_TRUE(intruder_end);
    EXPECT_TRUE(std::filesystem::exists(socket));

    auto client = connect(socket);
    ASSERT_TRUE(client);
    auto hello = client->line();
    ASSERT_TRUE(hello);
    EXPECT_EQ(*hello, "{\"event\":\"hello\",\"protocol\":1,\"pid\":" + std::to_string(server.child->pid()) +
                          ",\"version\":\"0.1.0\"}\n");
    EXPECT_FALSE(std::filesystem::exists(socket));

    client->send("{\"cmd\":\n");  // a line that cannot be read
    auto bad = client->event();
    ASSERT_TRUE(bad);
    auto* error = std::get_if<qv::proto::stt::ErrorEvent>(&*bad);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->id.has_value());
    EXPECT_TRUE(error->message.starts_with("bad request: ")) << error->message;

    client->send(qv::proto::stt::Request{qv::proto::stt::PingParams{}});  // never answered
    client->send(qv::proto::stt::Request{cpu_load(dir.path())});
    auto ready = client->event();
    ASSERT_TRUE(ready);
    ASSERT_TRUE(std::holds_alternative<qv::proto::stt::Ready>(*ready)) << qv::proto::stt::write_event(*ready);
    EXPECT_EQ(std::get<qv::proto::stt::Ready>(*ready).device.id, "CPU");

    client->send(qv::proto::stt::Request{qv::proto::stt::TranscribeParams{5, jfk_path(), "auto", "", false}});
    auto result = client->event();
    ASSERT_TRUE(result);
    ASSERT_TRUE(std::holds_alternative<qv::proto::stt::TranscribeResult>(*result))
        << qv::proto::stt::write_event(*result);
    EXPECT_EQ(std::get<qv::proto::stt::TranscribeResult>(*result).id, 5u);
    const auto answered = Clock::now();
    auto bye = client->line();
    ASSERT_TRUE(bye);
    EXPECT_EQ(*bye, "{\"event\":\"bye\",\"reason\":\"idle\"}\n");
    const auto after = Clock::now() - answered;
    EXPECT_GE(after, 900ms);
    EXPECT_LE(after, 5s);
    EXPECT_EQ(server.finish(), 0);
    EXPECT_NE(server.err.find("qv-stt: refused a connection from process " + std::to_string(intruder->pid()) +
                              ": only the program that started the helper may connect\n"),
              std::string::npos)
        << server.err;
    EXPECT_NE(server.err.find("qv-stt: leaving: idle\n"), std::string::npos) << server.err;
}

TEST(HelperServer, ACancelEndsALongTranscription) {
    qv::testing::TempDir dir;
    // 14 minutes of a tone: read whole, decoded window by window.
    const auto wav = dir.path() / "long.wav";
    ASSERT_EQ(
        std::system(("sox -n -r 16000 -c 1 -b 16 " + wav.string() + " synth 840 sine 440 vol 0.1").c_str()),
        0);
    const auto socket = dir.path() / "stt.sock";
    Server server(socket, {"--idle-secs", "30"}, {{"QV_STT_AUTOCAL", "0"}});
    ASSERT_TRUE(server.wait_for_socket());
    auto client = connect(socket);
    ASSERT_TRUE(client && client->line());
    client->send(qv::proto::stt::Request{cpu_load(dir.path())});
    auto ready = client->event();
    ASSERT_TRUE(ready && std::holds_alternative<qv::proto::stt::Ready>(*ready));
    client->send(qv::proto::stt::Request{qv::proto::stt::TranscribeParams{9, wav.string(), "en", "", false}});
    for (;;) {
        auto text = client->line();
        ASSERT_TRUE(text);
        if (text->starts_with("{\"event\":\"progress\"")) break;
    }
    // A cancel with another id does nothing: the run goes on reporting.
    client->send(qv::proto::stt::Request{qv::proto::stt::CancelParams{8}});
    for (int seen = 0; seen < 2;) {
        auto text = client->line();
        ASSERT_TRUE(text);
        ASSERT_TRUE(text->starts_with("{\"event\":\"progress\"")) << *text;
        ++seen;
    }
    client->send(qv::proto::stt::Request{qv::proto::stt::CancelParams{9}});
    auto answer = client->event();
    ASSERT_TRUE(answer);
    EXPECT_EQ(qv::proto::stt::write_event(*answer),
              "{\"event\":\"error\",\"id\":9,\"message\":\"cancelled\"}\n");
    client->send(qv::proto::stt::Request{qv::proto::stt::ByeParams{}});
    auto bye = client->line();
    ASSERT_TRUE(bye);
    EXPECT_EQ(*bye, "{\"event\":\"bye\",\"reason\":\"asked to leave\"}\n");
    EXPECT_EQ(server.finish(), 0);
    EXPECT_NE(server.err.find("qv-stt: leaving: asked to leave\n"), std::string::npos) << server.err;
}

// The socket's folder must be this user's alone, and only a socket is ever removed at
// the socket's path: anything else ends serve with exit 1 and stays as it was.
TEST(HelperServer, WhatIsNotASocketOrAPrivateFolderIsLeftAlone) {
    namespace fs = std::filesystem;
    qv::testing::TempDir dir;
    const fs::path file = dir.path() / "not-a-socket";
    qv::testing::write_file(file, "keep me");
    const fs::path link = dir.path() / "link-to-a-file";
    fs::create_symlink(file, link);
    const fs::path open = dir.path() / "open";
    fs::create_directory(open);
    fs::permissions(open, fs::perms::all);
    // A folder name with a line break: the helper's one line, which the app keeps in a log
    // file, shows it as an escape.
    const fs::path odd = dir.path() / "open\nqv-stt: forged\x1b[2J";
    fs::create_directory(odd);
    fs::permissions(odd, fs::perms::all);
    const fs::path real = dir.path() / "real";
    fs::create_directory(real);
    fs::permissions(real, fs::perms::owner_all);
    const fs::path linked = dir.path() / "linked";
    fs::create_directory_symlink(real, linked);

    struct Case {
        fs::path socket;
        std::string err;  // the whole error output
    };
    const Case cases[] = {
        {file, "cannot listen on " + file.string() + ": something that is not a socket stands there"},
        {link, "cannot listen on " + link.string() + ": something that is not a socket stands there"},
        {open / "stt.sock", open.string() + ": the folder is writable by other users"},
        {odd / "stt.sock",
         (dir.path() / "open").string() + "\\nqv-stt: forged\\u{1b}[2J: the folder is writable by other users"},
        {linked / "stt.sock", linked.string() + ": the folder is a link, not a real folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.socket.string());
        Server server(c.socket, {"--idle-secs", "1"});
        EXPECT_EQ(server.finish(60s), 1);
        EXPECT_EQ(server.err, "qv-stt: " + c.err + "\n");
    }
    EXPECT_EQ(qv::testing::read_file(file), "keep me");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(open / "stt.sock"));
    EXPECT_FALSE(fs::exists(real / "stt.sock"));
}

// Once the parent is in, the socket file goes, but nothing else that stands at its path.
TEST(HelperServer, OnlyTheSocketFileIsRemovedAfterTheConnection) {
    qv::testing::TempDir dir;
    const auto socket = dir.path() / "stt.sock";
    const auto moved = dir.path() / "moved.sock";
    Server server(socket, {"--idle-secs", "30"}, {{"QV_STT_AUTOCAL", "0"}});
    ASSERT_TRUE(server.wait_for_socket());
    std::filesystem::rename(socket, moved);
    qv::testing::write_file(socket, "keep me");
    auto client = connect(moved);
    ASSERT_TRUE(client && client->line());
    client->send(qv::proto::stt::Request{qv::proto::stt::ByeParams{}});
    ASSERT_TRUE(client->line());
    EXPECT_EQ(server.finish(), 0);
    EXPECT_EQ(qv::testing::read_file(socket), "keep me");
}

// The accept window (15 s in the helper, 2.5 s here) holds even when the idle time is shorter.
TEST(HelperServer, NobodyConnectingEndsItAfterTheAcceptWindow) {
    qv::testing::TempDir dir;
    const auto socket = dir.path() / "stt.sock";
    {
        // A socket file left behind by an earlier run is replaced.
        auto stale = qv::os::LocalListener::bind(socket);
        ASSERT_TRUE(stale) << stale.error().message;
    }
    ASSERT_TRUE(qv::os::is_socket_file(socket));
    const auto start = Clock::now();
    Server server(socket, {"--idle-secs", "1"}, {{"QV_STT_TEST", "1"}, {"QV_STT_ACCEPT_MS", "2500"}});
    EXPECT_EQ(server.finish(), 0);
    EXPECT_GE(Clock::now() - start, 2500ms);
    EXPECT_NE(server.err.find("qv-stt: leaving: nobody connected\n"), std::string::npos) << server.err;
    EXPECT_FALSE(std::filesystem::exists(socket));
}

// A helper on `socket` started by a program of its own (the qv-os test child), which
// writes the helper's pid on its output; the helper's error output is the program's.
struct HelperOfAChild {
    qv::os::Child parent;
    std::uint32_t pid = 0;
};

std::optional<HelperOfAChild> start_helper_in_a_child(const std::filesystem::path& socket) {
    const qv::os::Command helper =
        helper_command({"serve", "--socket", socket.string(), "--idle-secs", "120"},
                       qv::stt::testing::cpu_only_plugin_dir(), {{"QV_STT_AUTOCAL", "0"}});
    qv::os::Command parent;
    parent.program = qv::testing::program_dir() / "qv-os-test-child";
    parent.args = {"start", helper.program.string()};
    parent.args.insert(parent.args.end(), helper.args.begin(), helper.args.end());
    parent.env_remove = helper.env_remove;
    parent.env_set = helper.env_set;
    parent.std_in = qv::os::Stdio::null();
    parent.std_out = qv::os::Stdio::pipe();
    parent.std_err = qv::os::Stdio::pipe();  // the helper's too
    auto started = qv::os::spawn(parent);
    EXPECT_TRUE(started) << started.error().message;
    if (!started) return std::nullopt;
    auto pid_line = started->take_stdout();
    std::string line;
    for (char c = 0; c != '\n';) {
        auto n = pid_line->read({&c, 1});
        if (!n || *n != 1) {
            ADD_FAILURE() << "no pid from the parent";
            (void)started->kill();
            return std::nullopt;
        }
        line += c;
    }
    return HelperOfAChild{std::move(*started), static_cast<std::uint32_t>(std::stoul(line))};
}

// The program that started the helper is killed while the helper waits for it: within
// moments the helper has left and taken its socket file with it, instead of listening
// for the rest of its accept window.
TEST(HelperServer, LeavesWithItsSocketWhenItsProgramEnds) {
    qv::testing::TempDir dir;
    const auto socket = dir.path() / "stt.sock";
    auto helper = start_helper_in_a_child(socket);
    ASSERT_TRUE(helper);
    qv::os::Child* started = &helper->parent;
    const std::uint32_t pid = helper->pid;
    for (auto until = Clock::now() + 20s; !std::filesystem::exists(socket) && Clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(socket));
    ASSERT_TRUE(qv::os::process_running(pid));

    ASSERT_TRUE(started->kill());
    ASSERT_TRUE(started->wait());
    bool gone = false;
    for (auto until = Clock::now() + 20s; !gone && Clock::now() < until; std::this_thread::sleep_for(10ms))
        gone = !qv::os::process_running(pid) && !std::filesystem::exists(socket);
    EXPECT_FALSE(qv::os::process_running(pid)) << "the helper outlived its program";
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the helper's socket file stayed";
    if (qv::os::process_running(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    auto err = started->take_stderr()->read_to_end();
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("qv-stt: leaving: the program that started the helper ended\n"), std::string::npos)
        << *err;
}

// Programs killed while their helpers start, each a moment later than the one before:
// the first ones before the helper knows who started it, the last ones while it listens.
// Each helper ends within moments, without a socket file left, instead of listening to
// init for its whole accept window.
TEST(HelperServer, AHelperWhoseProgramIsKilledWhileItStartsEndsAtOnce) {
    qv::testing::TempDir dir;
    struct Round {
        std::filesystem::path socket;
        std::optional<HelperOfAChild> helper;
    };
    std::vector<Round> rounds;
    for (int delay_ms : {0, 0, 1, 2, 5, 10, 20, 40}) {
        Round round{dir.path() / ("stt-" + std::to_string(rounds.size()) + ".sock"), std::nullopt};
        round.helper = start_helper_in_a_child(round.socket);
        ASSERT_TRUE(round.helper);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ASSERT_TRUE(round.helper->parent.kill());
        ASSERT_TRUE(round.helper->parent.wait());
        rounds.push_back(std::move(round));
    }
    for (Round& round : rounds) {
        SCOPED_TRACE(round.socket.string());
        const std::uint32_t pid = round.helper->pid;
        bool gone = false;
        for (auto until = Clock::now() + 5s; !gone && Clock::now() < until; std::this_thread::sleep_for(10ms))
            gone = !qv::os::process_running(pid);
        EXPECT_TRUE(gone) << "the helper outlived its program";
        if (!gone) ::kill(static_cast<pid_t>(pid), SIGKILL);
        EXPECT_FALSE(std::filesystem::exists(round.socket)) << "the helper's socket file stayed";
        auto err = round.helper->parent.take_stderr()->read_to_end();
        ASSERT_TRUE(err);
        EXPECT_NE(err->find("qv-stt: leaving: the program that started the helper ended\n"), std::string::npos)
            << *err;
    }
}

// Reads the pid that a script writes to `file`, waiting up to 20 s for it; 0 when none came.
std::uint32_t pid_from_file(const std::filesystem::path& file) {
    for (auto until = Clock::now() + 20s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
        std::ifstream in(file);
        std::string line;
        if (std::getline(in, line) && !line.empty()) return static_cast<std::uint32_t>(std::stoul(line));
    }
    return 0;
}

// Whether the process has ended within `limit`.
bool ended_within(std::uint32_t pid, std::chrono::seconds limit) {
    for (auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
        if (!qv::os::process_running(pid)) return true;
    }
    return false;
}

// Whether the process has ended within `limit`; killed when it has not.
bool ends_within(std::uint32_t pid, std::chrono::seconds limit) {
    if (ended_within(pid, limit)) return true;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    return false;
}

// The test as a subreaper (as systemd --user is on a desktop, for the programs it runs):
// orphans of its children come to it instead of init.
class AsSubreaper {
  public:
    AsSubreaper() { ok_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~AsSubreaper() { (void)::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

// A program that asked for a helper and ended before the helper started, the helper adopted
// by init, or by a subreaper (as systemd --user adopts the orphans of the programs it runs)
// when the socket names that program: the helper leaves at once instead of listening out
// its accept window. A subreaper runs on, but is not the program that the socket names.
TEST(HelperServer, AHelperWhoseProgramEndedBeforeItStartedLeavesAtOnce) {
    namespace fs = std::filesystem;
    struct Case {
        std::string name;
        bool subreaper;
        std::string socket;  // in the shell's words
    };
    const Case cases[] = {
        {"adopted by init", false, "stt.sock"},
        {"adopted by a subreaper", true, "qv-stt-'$$'-0.sock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::testing::TempDir dir;
        std::optional<AsSubreaper> subreaper;
        if (c.subreaper) {
            subreaper.emplace();
            ASSERT_TRUE(subreaper->ok());
        }
        // The script starts the helper in the background a moment later and ends at once.
        const fs::path script = dir.path() / "qv-stt-starter";
        qv::testing::write_file(
            script, "#!/bin/sh\n(sleep 0.3; exec '" + qv::stt::testing::helper_program().string() +
                        "' serve --socket '" + dir.path().string() + "/" + c.socket +
                        "' --idle-secs 30) &\necho $! > '" + (dir.path() / "helper.pid").string() + "'\n");
        fs::permissions(script, fs::perms::owner_all);
        qv::os::Command command =
            helper_command({}, qv::stt::testing::cpu_only_plugin_dir(), {{"QV_STT_AUTOCAL", "0"}});
        command.program = script;
        command.std_in = qv::os::Stdio::null();
        command.std_out = qv::os::Stdio::null();
        command.std_err = qv::os::Stdio::pipe();  // the helper's too
        auto starter = qv::os::spawn(command);
        ASSERT_TRUE(starter) << starter.error().message;
        auto err_pipe = starter->take_stderr();
        ASSERT_TRUE(starter->wait());
        const std::uint32_t helper = pid_from_file(dir.path() / "helper.pid");
        ASSERT_NE(helper, 0u);

        const bool ended = ended_within(helper, 10s);
        if (!ended) {
            std::uint32_t adopter = 0;
            if (auto list = qv::os::list_processes()) {
                for (const auto& entry : *list)
                    if (entry.pid == helper) adopter = entry.parent_pid;
            }
            ::kill(static_cast<pid_t>(helper), SIGKILL);
            if (!c.subreaper && adopter != 1)
                GTEST_SKIP() << "orphans here go to process " << adopter << ", not to init";
        }
        EXPECT_TRUE(ended) << "the helper outlived the program that asked for it";
        if (c.subreaper) {
            int status = 0;
            EXPECT_EQ(::waitpid(static_cast<pid_t>(helper), &status, 0), static_cast<pid_t>(helper))
                << "the helper was not adopted by the test";
        }
        auto err = err_pipe->read_to_end();
        ASSERT_TRUE(err);
        EXPECT_NE(err->find("qv-stt: leaving: the program that started the helper ended\n"),
                  std::string::npos)
            << *err;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_NE(entry.path().extension(), ".sock") << "a socket file stayed: " << entry.path();
    }
}

// The socket names a program that runs but did not start the helper, as when the program
// that asked for it ended and its id passed on to another: the helper leaves at once rather
// than take that program for its own, watch it and let it in.
TEST(HelperServer, ASocketNamedAfterAProgramOutsideItsLineEndsTheHelper) {
    qv::testing::TempDir dir;
    qv::os::Command other;
    other.program = qv::testing::program_dir() / "qv-os-test-child";
    other.args = {"sleep", "60000"};
    auto stranger = qv::os::spawn(other);
    ASSERT_TRUE(stranger) << stranger.error().message;
    const auto socket = dir.path() / ("qv-stt-" + std::to_string(stranger->pid()) + "-0.sock");
    Server server(socket, {"--idle-secs", "30"}, {{"QV_STT_AUTOCAL", "0"}});
    EXPECT_EQ(server.finish(10s), 0);
    EXPECT_NE(server.err.find("qv-stt: leaving: the program that started the helper ended\n"),
              std::string::npos)
        << server.err;
    EXPECT_FALSE(std::filesystem::exists(socket));
    ASSERT_TRUE(stranger->kill());
    ASSERT_TRUE(stranger->wait());
}

// A wrapper script between the program that asked for the helper and the helper: the
// program is killed while the helper listens and the script waits on. The helper leaves at
// once with its socket file, as it does when its parent ends.
TEST(HelperServer, LeavesWhenTheProgramAboveItsWrapperScriptEnds) {
    namespace fs = std::filesystem;
    qv::testing::TempDir dir;
    const fs::path wrapper = dir.path() / "qv-stt-wrapper";
    qv::testing::write_file(wrapper, "#!/bin/sh\n'" + qv::stt::testing::helper_program().string() +
                                         "' serve --socket '" + dir.path().string() +
                                         "/qv-stt-'\"$1\"'-0.sock' --idle-secs 30 &\necho $! > '" +
                                         (dir.path() / "helper.pid").string() + "'\nwait\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    // The program that asks: a script that runs the wrapper with its own process id.
    const fs::path program = dir.path() / "program";
    qv::testing::write_file(program, "#!/bin/sh\n'" + wrapper.string() + "' $$\n");
    fs::permissions(program, fs::perms::owner_all);
    Server server(dir.path() / "unknown", {}, {{"QV_STT_AUTOCAL", "0"}},
                  qv::stt::testing::cpu_only_plugin_dir(), program);
    ASSERT_TRUE(server.child);
    server.socket = dir.path() / ("qv-stt-" + std::to_string(server.child->pid()) + "-0.sock");
    ASSERT_TRUE(server.wait_for_socket());
    const std::uint32_t helper = pid_from_file(dir.path() / "helper.pid");
    ASSERT_NE(helper, 0u);
    ASSERT_TRUE(qv::os::process_running(helper));

    ASSERT_TRUE(server.child->kill());
    EXPECT_TRUE(ends_within(helper, 10s)) << "the helper outlived the program that asked for it";
    EXPECT_FALSE(fs::exists(server.socket)) << "the helper's socket file stayed";
    server.finish();
    EXPECT_NE(server.err.find("qv-stt: leaving: the program that started the helper ended\n"),
              std::string::npos)
        << server.err;
}

// Where the system cannot name the process at the other end of the socket, the helper
// takes the first connection, whoever made it (its folder is the user's alone), and says
// once that nothing was checked; where the question fails for another reason, it lets
// nobody in, not even its program.
TEST(HelperServer, APeerTheSystemCannotNameIsTakenUnchecked) {
    struct Case {
        std::string name;
        int code;
        bool taken;
        std::string line;
    };
    const Case cases[] = {
        {"cannot name peers", EOPNOTSUPP, true,
         "qv-stt: this system cannot tell which process connected (" + qv::os::os_error_text(EOPNOTSUPP) +
             "): the connection is taken without that check\n"},
        {"a failed question", ENOTCONN, false,
         "qv-stt: refused a connection from process ?: only the program that started the helper may connect\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::testing::TempDir dir;
        const auto socket = dir.path() / "stt.sock";
        Server server(socket, {"--idle-secs", "1"},
                      {{"QV_STT_TEST", "1"},
                       {"QV_STT_ACCEPT_MS", "1500"},
                       {"QV_STT_AUTOCAL", "0"},
                       {"QV_STT_PEER_ERROR", std::to_string(c.code)}});
        ASSERT_TRUE(server.wait_for_socket());
        // Another process of this user's connects first.
        auto stranger = connect_from_another_process(socket);
        ASSERT_TRUE(stranger);
        if (c.taken) {
            // Taken: the socket file goes, and the stranger's end ends the helper.
            for (auto until = Clock::now() + 20s; std::filesystem::exists(socket) && Clock::now() < until;)
                std::this_thread::sleep_for(10ms);
            EXPECT_FALSE(std::filesystem::exists(socket));
            ASSERT_TRUE(stranger->kill());
            EXPECT_EQ(server.finish(), 0);
            EXPECT_NE(server.err.find("qv-stt: leaving: the shell disconnected\n"), std::string::npos)
                << server.err;
        } else {
            ASSERT_TRUE(stranger->wait());
            auto stream = qv::os::LocalStream::connect(socket);
            ASSERT_TRUE(stream);
            char byte = 0;
            auto read = stream->read({&byte, 1});
            EXPECT_TRUE(!read || *read == 0) << "the helper said something to its program";
            EXPECT_EQ(server.finish(), 0);
            EXPECT_NE(server.err.find("qv-stt: leaving: nobody connected\n"), std::string::npos) << server.err;
        }
        EXPECT_NE(server.err.find(c.line), std::string::npos) << server.err;
    }
}

// A wrapper script named in place of the helper, one that runs it as a child of its own or
// in its own place: the program that ran the script gets in when the socket's name names it,
// as the main program's socket names the main program, and the hello comes from the helper
// itself. A process above the program that the socket names (the user's shell or desktop,
// here the test above the script that names itself) is turned away, and so is every
// process but the parent when the socket names nobody.
TEST(HelperServer, TheProgramThatRanAWrapperScriptGetsIn) {
    namespace fs = std::filesystem;
    enum class Named { test, script, nobody };
    struct Case {
        std::string name;
        std::string run;  // how the script runs the helper
        Named named;      // whom the socket's name names
        bool taken;
    };
    const Case cases[] = {
        {"a child of the script", "", Named::test, true},
        {"in the script's place", "exec ", Named::test, true},
        {"a socket named after the script", "", Named::script, false},
        {"a socket named after nobody", "", Named::nobody, false},
    };
    const std::uint32_t self = qv::os::current_process_id();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::testing::TempDir dir;
        const fs::path script = dir.path() / "qv-stt-wrapper";
        std::string command = c.run + "'" + qv::stt::testing::helper_program().string() + "' \"$@\"";
        if (c.named == Named::script) {
            command = c.run + "'" + qv::stt::testing::helper_program().string() + "' serve --socket '" +
                      dir.path().string() + "/qv-stt-'$$'-0.sock' --idle-secs 1";
        }
        qv::testing::write_file(script, "#!/bin/sh\n" + command + "\n");
        fs::permissions(script, fs::perms::owner_all);
        const auto socket =
            dir.path() /
            (c.named == Named::test ? "qv-stt-" + std::to_string(self) + "-0.sock" : std::string("stt.sock"));
        std::vector<std::pair<std::string, std::string>> env = {{"QV_STT_AUTOCAL", "0"}};
        if (!c.taken) env.insert(env.end(), {{"QV_STT_TEST", "1"}, {"QV_STT_ACCEPT_MS", "1500"}});
        Server server(socket, {"--idle-secs", c.taken ? "30" : "1"}, env,
                      qv::stt::testing::cpu_only_plugin_dir(), script);
        ASSERT_TRUE(server.child);
        if (c.named == Named::script)
            server.socket = dir.path() / ("qv-stt-" + std::to_string(server.child->pid()) + "-0.sock");
        ASSERT_TRUE(server.wait_for_socket());
        auto client = connect(server.socket);
        ASSERT_TRUE(client);
        if (!c.taken) {
            EXPECT_FALSE(client->line(20s))
                << "the helper spoke to a process above the program that asked for it";
            client.reset();
            EXPECT_EQ(server.finish(), 0);
            EXPECT_NE(server.err.find("qv-stt: refused a connection from process " + std::to_string(self) +
                                      ": only the program that started the helper may connect\n"),
                      std::string::npos)
                << server.err;
            EXPECT_NE(server.err.find("qv-stt: leaving: nobody connected\n"), std::string::npos)
                << server.err;
            continue;
        }
        auto hello = client->event(20s);
        ASSERT_TRUE(hello);
        ASSERT_TRUE(std::holds_alternative<qv::proto::stt::HelloEvent>(*hello));
        const std::uint32_t helper = std::get<qv::proto::stt::HelloEvent>(*hello).pid;
        if (c.run == "exec ") {
            EXPECT_EQ(helper, server.child->pid());
        } else {
            EXPECT_EQ(qv::os::running_parent(helper), server.child->pid());
        }
        client->send(qv::proto::stt::Request{qv::proto::stt::ByeParams{}});
        auto bye = client->line();
        ASSERT_TRUE(bye);
        EXPECT_EQ(*bye, "{\"event\":\"bye\",\"reason\":\"asked to leave\"}\n");
        EXPECT_EQ(server.finish(), 0);
        EXPECT_EQ(server.err.find("refused"), std::string::npos) << server.err;
    }
}

TEST(HelperServer, IdleCalibrationTimesTheUntimedGpuInAChild) {
    if (!std::filesystem::exists(test_plugin_dir() / "gpu"))
        GTEST_SKIP() << "no test GPU plug-in in this build";
    qv::testing::TempDir dir;
    const auto socket = dir.path() / "stt.sock";
    // The quiet time before a calibration is 1 s here (4 s in the helper), the idle time
    // longer than that.
    Server server(socket, {"--idle-secs", "2"},
                  {{"QV_STT_TEST", "1"},
                   {"QV_STT_CALIBRATION_THREADS", "1"},
                   {"QV_STT_CALIBRATION_DELAY_MS", "1000"}},
                  test_plugin_dir());
    ASSERT_TRUE(server.wait_for_socket());
    auto client = connect(socket);
    ASSERT_TRUE(client && client->line());
    auto load = cpu_load(dir.path());
    load.device = qv::proto::stt::AutoDevice{};
    client->send(qv::proto::stt::Request{load});
    auto ready = client->event();
    ASSERT_TRUE(ready && std::holds_alternative<qv::proto::stt::Ready>(*ready));
    EXPECT_EQ(std::get<qv::proto::stt::Ready>(*ready).device.id, "TestGPU0");
    client->send(qv::proto::stt::Request{qv::proto::stt::TranscribeParams{1, jfk_path(), "en", "", false}});
    auto result = client->event();
    ASSERT_TRUE(result && std::holds_alternative<qv::proto::stt::TranscribeResult>(*result));

    // About 1 s later the timing child starts; a request stops it and is answered.
    const auto cache = dir.path() / "gpu-probe.json";
    std::this_thread::sleep_for(2500ms);
    client->send(qv::proto::stt::Request{
        qv::proto::stt::ProbeParams{dir.path().string(), std::nullopt, std::nullopt, false, {}}});
    auto probe = client->event();
    ASSERT_TRUE(probe && std::holds_alternative<qv::proto::stt::ProbeReport>(*probe));
    EXPECT_FALSE(std::filesystem::exists(cache));

    // At the next quiet moment it runs again, to its end this time.
    auto bye = client->line(240s);
    ASSERT_TRUE(bye);
    EXPECT_EQ(*bye, "{\"event\":\"bye\",\"reason\":\"idle\"}\n");
    EXPECT_EQ(server.finish(), 0);
    EXPECT_NE(server.err.find("qv-stt: calibration took "), std::string::npos) << server.err;
    auto saved = qv::proto::stt::read_cache(qv::testing::read_file(cache));
    ASSERT_TRUE(saved) << saved.error().message;
    ASSERT_EQ(saved->verdicts.size(), 1u);
    EXPECT_EQ(saved->verdicts[0].model_id, "tiny");
}

}  // namespace
