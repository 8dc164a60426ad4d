// The control socket's server on a real socket, with the UI side played by the test.

#include "shell/control_server.h"
#include "agents/idle_agent_desk.h"
#include "app/startup.h"
#include "dictation/idle_dictation.h"
#include "qv-base/json.h"
#include "qv-base/channel.h"
#include "qv-os/error.h"
#include "qv-os/machine.h"
#include "qv-proto/client.h"
#include "qv-proto/request.h"
#include "qv-proto/response.h"
#include "qv-testing/testing.h"
#include "shell/status_board.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::proto::Request;
using qv::proto::Response;
using qv::shell::AppCommand;
using qv::shell::ControlServerParts;
using qv::testing::TempDir;

// A raw client, so that a test can stop sending without closing (shutdown) or send
// nothing at all.
class RawClient {
  public:
    explicit RawClient(const fs::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string text = path.string();
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval wait{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~RawClient() { ::close(fd_); }
    bool connected() const { return connected_; }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;  // the server may stop reading early
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void shut_sending() { ::shutdown(fd_, SHUT_WR); }

    // Waits until the server has closed its end, at most `wait`, without reading; whether
    // it did.
    bool closed_by_server(std::chrono::milliseconds wait) {
        pollfd entry{fd_, POLLRDHUP, 0};
        return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0 && (entry.revents & (POLLRDHUP | POLLHUP)) != 0;
    }

    // Bytes up to the server's close, `chunk` at a time with `pause` after each read.
    std::size_t count_read(std::size_t chunk, std::chrono::milliseconds pause) {
        std::vector<char> buffer(chunk);
        std::size_t total = 0;
        for (;;) {
            ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (n <= 0) return total;
            total += static_cast<std::size_t>(n);
            std::this_thread::sleep_for(pause);
        }
    }

    // Everything up to the server's close.
    std::string reply() {
        std::string out;
        char buffer[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
        return out;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string refused(std::string_view text) {
    return qv::proto::encode_response(Response{false, std::string(text), {}});
}

std::string pong() {
    return "{\"ok\":true,\"data\":{\"protocol\":1,\"pid\":" + std::to_string(qv::os::current_process_id()) +
           ",\"version\":\"0.1.0\"}}\n";
}

// The agent side: answers hub-status itself; its gate refuses every tab-send, with a
// reason for tab 4 only, and records what it was asked.
class RefusingGate final : public qv::shell::AgentControl {
  public:
    std::optional<Response> handle_agent_control(const Request& request) override {
        if (!std::holds_alternative<qv::proto::Request::HubStatus>(request)) return std::nullopt;
        return Response{true, std::nullopt, qv::base::json::Value("hub on the thread")};
    }
    qv::proto::GateReply handle_agent_request(std::uint64_t tab, const std::string& text, bool enter,
                                              const std::optional<std::string>&) override {
        if (tab == 4) return qv::proto::GateReply{false, std::string("the agent is stopped")};
        asked = tab == 3 && text == "ls" && enter;
        return {};
    }
    std::atomic<bool> asked{false};
};

class StopCounting final : public qv::shell::DictationControl {
  public:
    qv::base::Result<qv::base::ReplyReceiver<qv::base::json::Value>> stop_any_recording() override {
        ++stops;
        auto [tx, rx] = qv::base::reply_channel<qv::base::json::Value>();
        qv::base::json::Object outcome;
        outcome.emplace_back("text", qv::base::json::Value("hello"));
        (void)tx.send(qv::base::json::Value(std::move(outcome)));
        return std::move(rx);
    }
    std::atomic<int> stops{0};
};

struct Server {
    TempDir dir;
    std::optional<qv::shell::InstanceLock> lock;
    qv::shell::AppReceiver commands;
    qv::shell::AppSender sender;  // posts as other connections do
    qv::shell::DictationSlot slot;
    std::shared_ptr<RefusingGate> gate = std::make_shared<RefusingGate>();

    explicit Server(qv::shell::ControlTimes times = {}, std::shared_ptr<qv::shell::StatusBoard> board = nullptr) {
        qv::config::Dirs dirs{dir / "config", dir / "data", dir / "state", dir / "run"};
        auto taken = qv::shell::take_instance_lock(dirs);
        EXPECT_TRUE(taken && *taken) << (taken ? "held" : taken.error().message);
        lock.emplace(std::move(**taken));
        auto [tx, rx] = qv::shell::app_command_channel();
        commands = std::move(rx);
        sender = tx;
        ControlServerParts parts;
        parts.post = [tx](AppCommand command) { return qv::shell::post_app_command(tx, std::move(command)); };
        parts.agents = gate;
        parts.stop_dictation = [this, wait = times.dictation_outcome](const Request& request) {
            return qv::shell::stop_dictation_for_control(slot, request, wait);
        };
        parts.times = times;
        parts.status = std::move(board);
        auto started = qv::shell::start_control_server(*lock, std::move(parts));
        EXPECT_TRUE(started) << started.error().message;
    }

    std::string exchange(std::string_view bytes) {
        RawClient client(lock->socket_path);
        EXPECT_TRUE(client.connected());
        client.send(bytes);
        return client.reply();
    }

    // Plays the UI thread for one command: takes it and answers a Control call.
    std::thread answer_one(Response response, Request* seen = nullptr) {
        return std::thread([this, response, seen] {
            auto command = commands.recv_timeout(5s);
            ASSERT_TRUE(command);
            auto* control = std::get_if<qv::shell::cmd::Control>(&*command);
            ASSERT_NE(control, nullptr);
            if (seen) *seen = control->call.request;
            control->call.reply.send(response);
        });
    }
};

qv::shell::ControlTimes short_times() {
    qv::shell::ControlTimes times;
    times.line = 300ms;
    times.shell_reply = 300ms;
    times.dictation_outcome = 300ms;
    return times;
}

TEST(ControlServer, LineLengthLimitIncludesTheNewline) {
    Server server;
    std::string ping = R"({"cmd":"ping"})";
    std::string longest = ping + std::string(qv::shell::max_control_request_line - ping.size() - 1, ' ') + "\n";
    ASSERT_EQ(longest.size(), 1'048'576u);
    auto reply = qv::proto::decode_response(server.exchange(longest));
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_TRUE(reply->ok);

    std::string one_more = ping + std::string(qv::shell::max_control_request_line - ping.size(), ' ') + "\n";
    EXPECT_EQ(server.exchange(one_more), refused("request too long"));
    // Without any newline the cut comes at the same place.
    EXPECT_EQ(server.exchange(std::string(qv::shell::max_control_request_line + 10, ' ')),
              refused("request too long"));
}

TEST(ControlServer, RepliesOfTheServerItself) {
    Server server(short_times());
    auto empty_document = qv::proto::decode_request("");
    ASSERT_FALSE(empty_document);
    EXPECT_EQ(server.exchange("   \n"), refused("bad request: " + empty_document.error().message));
    EXPECT_EQ(server.exchange("{\"cmd\":\"ping\"}\xff\n"),
              refused("read: stream did not contain valid UTF-8"));

    {  // connect, then close the sending side at once
        RawClient client(server.lock->socket_path);
        client.shut_sending();
        EXPECT_EQ(client.reply(), refused("empty request"));
    }
    {  // a peer that sends nothing and keeps the connection open
        RawClient client(server.lock->socket_path);
        std::string reply = client.reply();
        EXPECT_EQ(reply.rfind(R"({"ok":false,"error":"read: )", 0), 0u) << reply;
    }
    {  // a line without a newline is served once the peer stops sending
        RawClient client(server.lock->socket_path);
        client.send(R"(  {"cmd":"ping"}  )");
        client.shut_sending();
        auto reply = qv::proto::decode_response(client.reply());
        ASSERT_TRUE(reply);
        EXPECT_TRUE(reply->ok);
    }
    {  // a whole ping that never gets its newline is a read that ran out of time
        RawClient client(server.lock->socket_path);
        client.send(R"({"cmd":"ping"})");
        EXPECT_EQ(client.reply(), refused("read: the request line did not come whole within 0.3 seconds"));
    }
    // A long ping line is a ping all the same.
    EXPECT_EQ(server.exchange("{\"cmd\":\"ping\"}" + std::string(2000, ' ') + "\n"), pong());
}

TEST(ControlServer, PingIsAnsweredWhileTheUiThreadIsBlocked) {
    Server server(short_times());
    EXPECT_EQ(server.exchange("{\"cmd\":\"ping\"}\n"), pong());
    // Nothing reached the UI side.
    EXPECT_EQ(server.commands.try_recv().error(), qv::base::RecvError::empty);
}

// The deadline is on the whole line: a client that sends a byte now and then gets its
// "read: " refusal at the deadline all the same.
TEST(ControlServer, TheRequestLineHasADeadlineFromTheAccept) {
    qv::shell::ControlTimes times = short_times();
    times.line = 600ms;
    Server server(times);
    // Said as a time-out, not as the system's word for a read that would wait.
    const std::string timed_out = refused("read: the request line did not come whole within 0.6 seconds");
    {
        RawClient silent(server.lock->socket_path);
        EXPECT_EQ(silent.reply(), timed_out);
    }
    RawClient slow(server.lock->socket_path);
    const std::string line = R"({"cmd":"ping","pad":")" + std::string(500, 'a');
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> replied{false};
    std::thread trickle([&] {
        for (char c : line) {
            if (replied.load()) return;
            slow.send(std::string_view(&c, 1));
            ++sent;
            std::this_thread::sleep_for(20ms);
        }
    });
    std::string reply = slow.reply();
    replied = true;
    trickle.join();
    EXPECT_EQ(reply, timed_out);
    // The refusal came while the client was still sending (10 s of bytes in all).
    EXPECT_LT(sent.load(), line.size());
}

// Raises this process's limit of open descriptors so that a test can hold many.
bool allow_descriptors(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

// 140 silent connections: 128 hold a place and get their refusal at the deadline; the
// others wait for a place in vain and are told so. A plain ping is answered without a
// place; another request of their client that comes once the silent ones are slow takes the
// place of the oldest, which is told so too.
TEST(ControlServer, ConnectionsWithoutAPlaceAreToldSo) {
    qv::shell::ControlTimes times = short_times();
    times.line = 1500ms;
    Server server(times);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 140; ++i) {
        held.push_back(std::make_unique<RawClient>(server.lock->socket_path));
        ASSERT_TRUE(held.back()->connected());
    }
    std::this_thread::sleep_for(300ms);
    // A plain ping needs no place; another request takes that of the oldest silent one.
    EXPECT_EQ(server.exchange("{\"cmd\":\"ping\"}\n"), pong());
    EXPECT_EQ(server.exchange("{\"cmd\":\"hub-status\"}\n"), "{\"ok\":true,\"data\":\"hub on the thread\"}\n");
    const std::string timed_out = refused("read: the request line did not come whole within 1.5 seconds");
    const std::string no_place = refused("too many connections at once; try again");
    std::vector<std::string> replies;
    for (auto& client : held)
        replies.push_back(client->reply());
    EXPECT_EQ(std::ranges::count(replies, timed_out), 127);
    EXPECT_EQ(std::ranges::count(replies, no_place), 13);
    // The oldest gave its place up.
    EXPECT_EQ(replies.front(), no_place);
}

TEST(ControlServer, APingIsAnsweredWhileAThousandSilentClientsHoldConnections) {
    if (!allow_descriptors(1500)) GTEST_SKIP() << "cannot hold 1,000 connections here";
    qv::shell::ControlTimes times = short_times();
    times.line = 20s;
    Server server(times);
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 1000; ++i) {
        silent.push_back(std::make_unique<RawClient>(server.lock->socket_path));
        ASSERT_TRUE(silent.back()->connected()) << i;
    }
    EXPECT_EQ(server.exchange("{\"cmd\":\"ping\"}\n"), pong());
    EXPECT_EQ(server.exchange("{\"cmd\":\"hub-status\"}\n"), "{\"ok\":true,\"data\":\"hub on the thread\"}\n");
}

TEST(ControlServer, ForwardedRequestsWaitForTheShell) {
    Server server(short_times());
    Request seen;
    std::thread ui = server.answer_one(Response{true, std::nullopt, qv::base::json::Value(7u)}, &seen);
    EXPECT_EQ(server.exchange("{\"cmd\":\"status\"}\n"), "{\"ok\":true,\"data\":7}\n");
    ui.join();
    EXPECT_EQ(seen, Request(qv::proto::Request::Status{}));

    // A shell that does not answer within the wait; then one that drops the call unanswered.
    EXPECT_EQ(server.exchange("{\"cmd\":\"status\"}\n"), refused("the app did not answer in time"));
    (void)server.commands.try_recv();
    std::thread dropping([&] { (void)server.commands.recv_timeout(5s); });
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(server.exchange("{\"cmd\":\"summon\"}\n"), refused("the app did not answer in time"));
    dropping.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 250ms);

    // Once the command loop has gone.
    server.commands = qv::shell::AppReceiver();
    EXPECT_EQ(server.exchange("{\"cmd\":\"status\"}\n"), refused("the app is shutting down"));
}

// The longest answer the app sends is the longest its client reads; one longer is refused
// with a message that says why, not sent to be cut by the client and blamed on the app.
TEST(ControlServer, NoReplyIsLongerThanAClientReads) {
    qv::shell::ControlTimes times = short_times();
    times.shell_reply = 20s;
    Server server(times);
    // {"ok":true,"data":"..."} and its newline.
    const std::size_t envelope = 22;
    const std::size_t longest_text = qv::proto::max_reply_line - envelope;
    for (std::size_t size : {longest_text, longest_text + 1}) {
        std::thread ui = server.answer_one(Response{true, std::nullopt, qv::base::json::Value(std::string(size, 'a'))});
        qv::proto::ControlResult read =
            qv::proto::request_once(server.lock->socket_path, Request::TabRead{2, 10000}, 20s);
        ui.join();
        ASSERT_TRUE(read) << read.error().message();
        if (size == longest_text) {
            EXPECT_TRUE(read->ok);
            EXPECT_EQ(read->data.as_string()->size(), size);
        } else {
            EXPECT_EQ(*read, (Response{false,
                                       "the answer is 16777217 bytes, more than the 16777216 bytes a reply may "
                                       "carry; ask for less (fewer lines of a tab)",
                                       {}}));
        }
    }
}

// What the UI thread leaves on the status board, with `tabs` tabs.
qv::shell::StatusFacts facts_with_tabs(std::uint64_t tabs) {
    qv::shell::StatusFacts facts;
    facts.window_backend = "headless";
    facts.terminals = {tabs, 5};
    facts.tray = "off";
    facts.shortcut_backend = "skipped";
    facts.started_at = std::chrono::steady_clock::now();
    facts.dictation_service = qv::shell::testing::idle_dictation();
    facts.agent_desk = qv::shell::testing::idle_agent_desk();
    return facts;
}

// The tabs of a status reply; 0 for any other reply.
std::uint64_t status_tabs(const std::string& reply) {
    auto read = qv::base::json::parse(reply);
    return read ? (*read)["data"]["tabs"].as_u64().value_or(0) : 0;
}

// "status" is answered on the connection's thread from the facts the UI thread published
// at the end of a turn: at once while it has begun no turn since, else from those of the
// end of the next turn, for which an idle UI thread is woken by one status command whose
// own reply nobody reads. A UI thread that ends no turn is not answered for. Without a
// board that follows the turns, the shell answers.
TEST(ControlServer, StatusIsAnsweredFromFactsNoOlderThanTheRequest) {
    auto turns = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto board = std::make_shared<qv::shell::StatusBoard>();
    Server server(short_times(), board);
    const auto shell_answers = [&](unsigned data) {
        std::thread ui = server.answer_one(Response{true, std::nullopt, qv::base::json::Value(data)});
        std::string reply = server.exchange("{\"cmd\":\"status\"}\n");
        ui.join();
        return reply;
    };
    const auto status = [&] { return server.exchange("{\"cmd\":\"status\"}\n"); };
    const auto nothing_queued = [&] { return server.commands.try_recv().error() == qv::base::RecvError::empty; };

    // Facts published before the board follows any turns.
    board->publish(facts_with_tabs(1));
    EXPECT_EQ(shell_answers(1), "{\"ok\":true,\"data\":1}\n");
    board->follow(vela::TurnCount(turns));

    // Published between turns: every report comes from them, with the state of the moment.
    board->publish(facts_with_tabs(3));
    EXPECT_EQ(status_tabs(status()), 3u);
    std::string reply = status();
    auto read = qv::base::json::parse(reply);
    ASSERT_TRUE(read) << reply;
    EXPECT_EQ((*read)["data"]["panes"], qv::base::json::Value(std::uint64_t{5})) << reply;
    EXPECT_EQ((*read)["data"]["tray"], qv::base::json::Value(std::string("off"))) << reply;
    EXPECT_EQ((*read)["data"]["pid"], qv::base::json::Value(std::uint64_t{qv::os::current_process_id()}));
    EXPECT_TRUE((*read)["data"]["memory"].is_object()) << reply;
    EXPECT_TRUE(nothing_queued()) << "the shell was asked too";

    // A turn begins and does not end: a blocked UI thread is not answered for, and a busy
    // one is not sent more work. Facts published inside the turn are not taken.
    turns->store(3);
    EXPECT_EQ(status(), refused("the app did not answer in time"));
    board->publish(facts_with_tabs(4));
    EXPECT_EQ(status(), refused("the app did not answer in time"));
    EXPECT_TRUE(nothing_queued());

    // Idle after it, with the facts of before it: woken, and answered from the facts its
    // next turn ends with.
    turns->store(4);
    std::thread ui([&] {
        auto command = server.commands.recv_timeout(5s);
        ASSERT_TRUE(command);
        auto* control = std::get_if<qv::shell::cmd::Control>(&*command);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->call.request, Request(qv::proto::Request::Status{}));
        EXPECT_TRUE(control->call.reply.is_disconnected()) << "its reply is read by nobody";
        turns->store(5);
        board->want();
        turns->store(6);
        board->publish(facts_with_tabs(6));
    });
    EXPECT_EQ(status_tabs(status()), 6u);
    ui.join();
    EXPECT_EQ(status_tabs(status()), 6u);
    EXPECT_TRUE(nothing_queued());

    // Once the app has stopped, the shell answers (or says it is gone).
    board->unfollow();
    EXPECT_EQ(shell_answers(7), "{\"ok\":true,\"data\":7}\n");
}

// A status that comes while the UI thread runs a turn, with more commands queued behind
// it (a flood of long reads), is answered from the facts that turn ends with, not after
// the queued commands, and adds none. The facts published before it came are not taken:
// a turn has begun since.
TEST(ControlServer, AStatusDuringATurnIsAnsweredAtItsEndNotBehindTheQueue) {
    auto turns = std::make_shared<std::atomic<std::uint64_t>>(2);
    auto board = std::make_shared<qv::shell::StatusBoard>();
    qv::shell::ControlTimes times = short_times();
    times.shell_reply = 5s;
    Server server(times, board);
    board->follow(vela::TurnCount(turns));
    board->publish(facts_with_tabs(3));
    std::vector<qv::base::ReplyReceiver<Response>> queued;
    for (std::uint64_t tab = 1; tab <= 3; ++tab) {
        auto [call, reply] = qv::shell::control_call(qv::proto::Request::TabRead{tab, 10000});
        ASSERT_TRUE(qv::shell::post_app_command(server.sender, qv::shell::cmd::Control{std::move(call)}));
        queued.push_back(std::move(reply));
    }
    turns->store(3);
    auto asked = std::async(std::launch::async, [&] { return server.exchange("{\"cmd\":\"status\"}\n"); });
    // The request has asked for the facts of the end of this turn.
    bool waits = false;
    for (auto end = std::chrono::steady_clock::now() + 5s; !waits && std::chrono::steady_clock::now() < end;) {
        waits = board->wanted();
        if (!waits) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(waits) << "the request did not wait for the turn's end";
    turns->store(4);
    board->publish(facts_with_tabs(8));
    EXPECT_EQ(status_tabs(asked.get()), 8u);
    for (std::uint64_t tab = 1; tab <= 3; ++tab) {
        auto command = server.commands.try_recv();
        ASSERT_TRUE(command);
        auto* control = std::get_if<qv::shell::cmd::Control>(&*command);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->call.request, Request(qv::proto::Request::TabRead{tab, 10000}));
    }
    EXPECT_EQ(server.commands.try_recv().error(), qv::base::RecvError::empty) << "the status was queued";
}

// Requests that find the facts older than the UI thread's last turn wake an idle UI thread
// with one command between them, until a turn has taken it; none while a turn runs; and
// one that cannot be posted (the app is going) says so, and lets the next try.
TEST(ControlServer, WaitingStatusRequestsQueueOneWakeUpAtMost) {
    auto turns = std::make_shared<std::atomic<std::uint64_t>>(0);
    qv::shell::StatusBoard board;
    board.follow(vela::TurnCount(turns));
    int posts = 0;
    bool post_works = true;
    const auto ask = [&] {
        return board.await_report(0ns, [&] {
            ++posts;
            return post_works;
        });
    };
    // Why no report came; none when one did.
    const auto missed = [&]() -> std::optional<qv::shell::StatusMiss> {
        auto report = ask();
        if (report) return std::nullopt;
        return report.error();
    };
    board.publish(facts_with_tabs(1));
    turns->store(2);
    EXPECT_EQ(missed(), qv::shell::StatusMiss::no_publish);
    EXPECT_EQ(missed(), qv::shell::StatusMiss::no_publish);
    EXPECT_EQ(posts, 1);
    EXPECT_TRUE(board.wanted());
    // The wake-up's turn takes it; it ends with a publish, and the facts answer at once.
    turns->store(3);
    board.want();
    EXPECT_EQ(missed(), qv::shell::StatusMiss::no_publish) << "inside a turn";
    EXPECT_EQ(posts, 1);
    turns->store(4);
    board.publish(facts_with_tabs(2));
    EXPECT_FALSE(board.wanted());
    auto report = ask();
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["tabs"].as_u64(), 2u);
    EXPECT_EQ(posts, 1);
    // A turn that published nothing; the post fails, then works.
    turns->store(6);
    post_works = false;
    EXPECT_EQ(missed(), qv::shell::StatusMiss::not_woken);
    post_works = true;
    EXPECT_EQ(missed(), qv::shell::StatusMiss::no_publish);
    EXPECT_EQ(posts, 3);
    board.unfollow();
    EXPECT_EQ(missed(), qv::shell::StatusMiss::unfollowed);
    EXPECT_EQ(posts, 3);
}

TEST(ControlServer, TabSendPassesTheGateFirst) {
    Server server(short_times());
    EXPECT_EQ(server.exchange(R"({"cmd":"tab-send","tab":3,"text":"ls","enter":true})"
                              "\n"),
              refused("not done: not allowed"));
    EXPECT_TRUE(server.gate->asked);
    EXPECT_EQ(server.exchange(R"({"cmd":"tab-send","tab":4,"text":"ls","enter":false})"
                              "\n"),
              refused("not done: the agent is stopped"));
    EXPECT_EQ(server.commands.try_recv().error(), qv::base::RecvError::empty);
}

TEST(ControlServer, AgentAndHubRequestsAreAnsweredOnTheConnectionThread) {
    Server server(short_times());  // nobody plays the UI thread
    EXPECT_EQ(server.exchange("{\"cmd\":\"hub-status\"}\n"),
              "{\"ok\":true,\"data\":\"hub on the thread\"}\n");
    EXPECT_EQ(server.commands.try_recv().error(), qv::base::RecvError::empty);
}

TEST(ControlServer, DictationStopGoesToTheShellUntilTheServiceExists) {
    Server server(short_times());
    Request seen;
    std::thread ui = server.answer_one(Response{false, std::string("nothing is recording"), {}}, &seen);
    EXPECT_EQ(server.exchange("{\"cmd\":\"dictation-stop\"}\n"), refused("nothing is recording"));
    ui.join();
    EXPECT_EQ(seen, Request(qv::proto::Request::DictationStop{}));

    auto service = std::make_shared<StopCounting>();
    server.slot.fill(service);
    server.slot.fill(std::make_shared<StopCounting>());  // a second fill keeps the first
    EXPECT_EQ(server.exchange("{\"cmd\":\"dictation-stop\"}\n"),
              "{\"ok\":true,\"data\":{\"text\":\"hello\"}}\n");
    EXPECT_EQ(service->stops, 1);
    EXPECT_EQ(server.commands.try_recv().error(), qv::base::RecvError::empty);
}

// The service's own refusal, and an outcome that never comes.
class StopFailing final : public qv::shell::DictationControl {
  public:
    explicit StopFailing(bool fail) : fail_(fail) {}
    qv::base::Result<qv::base::ReplyReceiver<qv::base::json::Value>> stop_any_recording() override {
        if (fail_) return qv::base::fail("nothing is recording");
        auto [tx, rx] = qv::base::reply_channel<qv::base::json::Value>();
        kept_ = std::move(tx);
        return std::move(rx);
    }

  private:
    bool fail_;
    qv::base::ReplySender<qv::base::json::Value> kept_;
};

TEST(ControlServer, DictationStopOnTheConnectionThread) {
    qv::shell::DictationSlot slot;
    Request stop = qv::proto::Request::DictationStop{};
    EXPECT_FALSE(qv::shell::stop_dictation_for_control(slot, stop, 50ms));
    slot.fill(std::make_shared<StopFailing>(true));
    EXPECT_FALSE(qv::shell::stop_dictation_for_control(slot, Request(qv::proto::Request::Ping{}), 50ms));
    EXPECT_EQ(qv::shell::stop_dictation_for_control(slot, stop, 50ms),
              Response(false, std::string("nothing is recording"), {}));

    qv::shell::DictationSlot waiting;
    waiting.fill(std::make_shared<StopFailing>(false));
    EXPECT_EQ(
        qv::shell::stop_dictation_for_control(waiting, stop, 50ms),
        Response(false, std::string("the transcript did not arrive in time (it is in History when it does)"),
                 {}));
}

// A reply is written whole within one deadline, `write` and the time a reader taking
// reply_rate bytes a second needs for it, from its encoding: a client that never reads,
// and one that reads a little now and then, have their connection closed then, with the
// reply cut short; one that reads gets all of it.
TEST(ControlServer, AReplyIsWrittenWithinOneDeadline) {
    qv::shell::ControlTimes times = short_times();
    times.shell_reply = 5s;
    times.write = 300ms;
    times.reply_rate = 1 << 20;
    Server server(times);
    // About a second at the rate.
    const std::string text(1 << 20, 'a');
    const std::string whole = qv::proto::encode_response(Response{true, std::nullopt, qv::base::json::Value(text)});
    struct Case {
        const char* name;
        std::optional<std::chrono::milliseconds> pause;  // between reads of 4 KiB; none: no read
    } cases[] = {{"never read", std::nullopt}, {"read a trickle", 20ms}, {"read", 0ms}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(server.lock->socket_path);
        ASSERT_TRUE(client.connected());
        client.send("{\"cmd\":\"status\"}\n");
        std::thread ui = server.answer_one(Response{true, std::nullopt, qv::base::json::Value(text)});
        ui.join();
        auto answered = std::chrono::steady_clock::now();
        if (!c.pause) {
            EXPECT_TRUE(client.closed_by_server(5s));
            auto closed = std::chrono::steady_clock::now() - answered;
            EXPECT_GE(closed, 1200ms);
            EXPECT_LT(closed, 3s);
            EXPECT_LT(client.count_read(65536, 0ms), whole.size());
        } else if (*c.pause > 0ms) {
            EXPECT_LT(client.count_read(4096, *c.pause), whole.size());
            EXPECT_LT(std::chrono::steady_clock::now() - answered, 4s);
        } else {
            EXPECT_EQ(client.reply(), whole);
        }
    }
}

// Every request of one client process counts against its share, 32 served at once, and of
// them one at a time waits on the UI thread's queue: the next is posted once the one before
// is answered. Its 33rd waits until one of them is answered, then goes on; one that finds
// no turn within turn_wait is answered "too many connections at once; try again".
// (Requests were once counted only once 31 were served in all, which let one client have
// 63 served; and a client's 32 were all queued for the UI thread at once, ahead of every
// other client's.)
TEST(ControlServer, AClientsRequestsBeyondItsShareWaitTheirTurnABoundedTime) {
    qv::shell::ControlTimes times = short_times();
    times.shell_reply = 20s;
    times.turn_wait = 2s;
    Server server(times);
    std::vector<std::unique_ptr<RawClient>> clients;
    auto send_status = [&] {
        clients.push_back(std::make_unique<RawClient>(server.lock->socket_path));
        ASSERT_TRUE(clients.back()->connected());
        clients.back()->send("{\"cmd\":\"summon\"}\n");
    };
    for (int i = 0; i < 33; ++i)
        send_status();
    auto take_call = [&](std::chrono::milliseconds wait) -> std::optional<qv::shell::ControlCall> {
        auto command = server.commands.recv_timeout(wait);
        if (!command) return std::nullopt;
        auto* control = std::get_if<qv::shell::cmd::Control>(&*command);
        if (control == nullptr) return std::nullopt;
        return std::move(control->call);
    };
    const Response one{true, std::nullopt, qv::base::json::Value(1u)};
    std::optional<qv::shell::ControlCall> first = take_call(5s);
    ASSERT_TRUE(first);
    EXPECT_FALSE(take_call(300ms)) << "a second request of one client is on the UI thread's queue";
    first->reply.send(one);
    // One more finds no turn in time: 32 of the client's are served (one on the UI thread's
    // queue, the rest waiting to be), the 33rd waits for its turn.
    std::optional<qv::shell::ControlCall> second = take_call(5s);
    ASSERT_TRUE(second) << "the next did not go on";
    auto sent = std::chrono::steady_clock::now();
    send_status();
    EXPECT_EQ(clients.back()->reply(), refused("too many connections at once; try again"));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 2s);
    second->reply.send(one);
    for (int i = 2; i < 33; ++i) {
        std::optional<qv::shell::ControlCall> next = take_call(5s);
        ASSERT_TRUE(next) << i;
        next->reply.send(one);
    }
    const std::string answer = "{\"ok\":true,\"data\":1}\n";
    for (std::size_t i = 0; i < 33; ++i)
        EXPECT_EQ(clients[i]->reply(), answer) << i;
}

}  // namespace
