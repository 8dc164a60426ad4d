// The control server's connections: a plain ping line answered at once by the reading
// thread itself; any other head's request line checked (length, UTF-8, its form), then a
// ping answered at once, a status from the facts the UI thread publishes between its
// turns, the agent and hub requests by the desk, a dictation stop by the service, text for
// a tab judged by the gate first, and every other request handed to the shell. Connections
// being served are counted so that the end can wait for them.

#include "shell/control_server.h"

#include "agents/tab_send_gate.h"
#include "common/control_reply.h"
#include "common/version.h"
#include "qv-base/format.h"
#include "qv-os/head_server.h"
#include "qv-os/machine.h"
#include "qv-os/socket.h"
#include "qv-os/thread.h"
#include "qv-proto/client.h"
#include "shell/run_config.h"
#include "shell/status_board.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace qv::shell {

namespace {

constexpr std::size_t open_connections = 128;
// Requests of one client process served at once; its others wait their turn.
constexpr std::size_t served_per_client = 32;
constexpr auto place_wait_time = std::chrono::milliseconds(500);
// The reply of a connection that found no place, or gave its place up while it had not
// sent its whole line: the request can be sent again.
constexpr std::string_view no_place_text = "too many connections at once; try again";
// Places beyond open_connections, for client processes that hold none.
constexpr std::size_t spare_connections = 32;
// The reply of a request whose client holds the most of the replies not yet read, while
// they pass what the app holds for its readers.
constexpr std::string_view unread_replies_text = "too many replies of this program unread; read them, then try again";

// The reply in place of an answer longer than a client reads.
proto::Response too_long_reply(std::size_t size) {
    return refused(base::format("the answer is {} bytes, more than the {} bytes a reply may carry; ask for "
                                "less (fewer lines of a tab)",
                                size, proto::max_reply_line));
}

// Hands the request to the shell on the UI thread, in the client's turn, and waits for its
// answer: shell_reply in all.
proto::Response forward_to_shell(proto::Request request, const ControlServerParts& parts,
                                 const std::optional<std::uint32_t>& client) {
    const auto until = std::chrono::steady_clock::now() + parts.times.shell_reply;
    if (parts.ui_turns && !parts.ui_turns->take(client, until)) return refused("the app did not answer in time");
    struct TurnBack {
        const ControlServerParts& parts;
        const std::optional<std::uint32_t>& client;
        ~TurnBack() {
            if (parts.ui_turns) parts.ui_turns->give_back(client);
        }
    } turn_back{parts, client};
    auto [call, reply] = control_call(std::move(request));
    if (!parts.post(cmd::Control{std::move(call)})) return refused("the app is shutting down");
    auto answer = reply.recv_timeout(std::max<std::chrono::nanoseconds>(until - std::chrono::steady_clock::now(),
                                                                         std::chrono::nanoseconds::zero()));
    if (!answer) return refused("the app did not answer in time");
    return std::move(*answer);
}

proto::Response pong_reply() {
    proto::Pong pong{proto::control_protocol, os::current_process_id(), std::string(app_version)};
    return proto::Response{true, std::nullopt, proto::serialize_pong(pong)};
}

// A status from the board, not from behind the commands queued for the UI thread: from
// the facts of the end of a turn no earlier than the request. An idle UI thread is woken by
// a status command whose own reply nobody reads. Without a board that follows the UI
// thread, the shell answers.
proto::Response status_reply(proto::Request request, const ControlServerParts& parts,
                             const std::optional<std::uint32_t>& client) {
    auto report = parts.status->await_report(parts.times.shell_reply, [&parts] {
        auto [call, unread] = control_call(proto::Request::Status{});
        return parts.post(cmd::Control{std::move(call)});
    });
    if (report) return done_with(std::move(*report));
    switch (report.error()) {
        case StatusMiss::unfollowed:
            break;
        case StatusMiss::not_woken:
            return refused("the app is shutting down");
        case StatusMiss::no_publish:
            return refused("the app did not answer in time");
    }
    return forward_to_shell(std::move(request), parts, client);
}

proto::Response serve(proto::Request request, const ControlServerParts& parts,
                      const std::optional<std::uint32_t>& client) {
    if (std::holds_alternative<proto::Request::Ping>(request)) return pong_reply();
    if (parts.status && std::holds_alternative<proto::Request::Status>(request))
        return status_reply(std::move(request), parts, client);
    if (parts.agents) {
        if (auto answer = parts.agents->handle_agent_control(request)) return std::move(*answer);
    }
    if (parts.stop_dictation) {
        if (auto answer = parts.stop_dictation(request)) return std::move(*answer);
    }
    if (const auto* send = std::get_if<proto::Request::TabSend>(&request)) {
        proto::GateReply gate;
        if (parts.agents)
            gate = parts.agents->handle_agent_request(send->tab, send->text, send->enter, send->session);
        if (!gate.allow)
            return refused(base::format("not done: {}", gate.reason ? *gate.reason : not_allowed_error()));
    }
    return forward_to_shell(std::move(request), parts, client);
}

// The client process of a connection; none when the system cannot tell (process id 0: an
// end that has gone, say).
std::optional<std::uint32_t> client_of(const os::LocalStream& stream) {
    auto pid = stream.peer_pid();
    if (!pid || *pid == 0) return std::nullopt;
    return *pid;
}

}  // namespace

std::optional<proto::Response> stop_dictation_for_control(const DictationSlot& slot,
                                                          const proto::Request& request,
                                                          std::chrono::nanoseconds outcome_wait) {
    if (!std::holds_alternative<proto::Request::DictationStop>(request)) return std::nullopt;
    std::shared_ptr<DictationControl> service = slot.get();
    if (!service) return std::nullopt;
    auto stopping = service->stop_any_recording();
    if (!stopping) return refused(stopping.error().message);
    auto outcome = stopping->recv_timeout(outcome_wait);
    if (!outcome) return refused("the transcript did not arrive in time (it is in History when it does)");
    return proto::Response{true, std::nullopt, std::move(*outcome)};
}

void ConnectionsInFlight::begin() {
    std::lock_guard lock(mutex_);
    ++count_;
}

void ConnectionsInFlight::end() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
}

bool UiTurns::take(std::optional<std::uint32_t> client, std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    Line& line = lines_[client];
    const std::uint64_t ticket = line.issued++;
    line.waiting.push_back(ticket);
    const bool came = changed_.wait_until(lock, until, [&] { return !line.busy && line.waiting.front() == ticket; });
    if (came) {
        line.waiting.pop_front();
        line.busy = true;
        return true;
    }
    std::erase(line.waiting, ticket);
    if (!line.busy && line.waiting.empty()) lines_.erase(client);
    // The one behind may be first now.
    changed_.notify_all();
    return false;
}

void UiTurns::give_back(std::optional<std::uint32_t> client) {
    std::lock_guard lock(mutex_);
    auto line = lines_.find(client);
    if (line == lines_.end()) return;
    line->second.busy = false;
    if (line->second.waiting.empty()) lines_.erase(line);
    changed_.notify_all();
}

bool ConnectionsInFlight::wait_idle(std::chrono::nanoseconds wait) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, wait, [&] { return count_ == 0; });
}

os::HeadReply<os::LocalStream> handle_control_connection(os::LocalStream stream, std::string_view head,
                                                         os::HeadEnd end, const base::Error& error,
                                                         const ControlServerParts& parts) {
    os::HeadReply<os::LocalStream> reply;
    const std::optional<std::uint32_t> client = parts.ui_turns ? client_of(stream) : std::nullopt;
    reply.stream = std::move(stream);
    auto request = read_control_request(head, end, error, parts.times.line);
    if (!request) {
        reply.bytes = proto::encode_response(request.error());
        return reply;
    }
    if (parts.in_flight) {
        parts.in_flight->begin();
        reply.finished = [in_flight = parts.in_flight] { in_flight->end(); };
    }
    // The response goes before its line is written: only the line is held meanwhile.
    reply.bytes = proto::encode_response(serve(std::move(*request), parts, client));
    // No client reads a longer line: it is refused whole rather than sent to be cut.
    if (reply.bytes.size() > proto::max_reply_line) {
        reply.bytes = proto::encode_response(too_long_reply(reply.bytes.size()));
    }
    return reply;
}

void serve_control_socket(os::LocalListener listener, const ControlServerParts& given) {
    ControlServerParts parts = given;
    if (!parts.ui_turns) parts.ui_turns = std::make_shared<UiTurns>();
    os::HeadLimits limits;
    limits.open = open_connections;
    limits.spare_places = spare_connections;
    limits.serving_per_peer = served_per_client;
    limits.waiting = open_connections;
    limits.head_bytes = max_control_request_line + 1;
    limits.head_deadline = parts.times.line;
    limits.place_wait = place_wait_time;
    limits.reply_deadline = parts.times.write;
    limits.reply_rate = parts.times.reply_rate;
    limits.reply_bytes = control_reply_bytes;
    limits.reply_stall = parts.times.stall;
    limits.turn_wait = parts.times.turn_wait;
    os::HeadService<os::LocalStream> serving;
    serving.whole = [](std::string_view head, std::size_t fresh) {
        return head.substr(head.size() - fresh).find('\n') != std::string_view::npos;
    };
    serving.serve = [parts](os::LocalStream stream, std::string head, os::HeadEnd end,
                            const base::Error& error) {
        return handle_control_connection(std::move(stream), head, end, error, parts);
    };
    serving.refusal = proto::encode_response(refused(no_place_text));
    serving.unheld = [](os::ReplyUnheld reason, std::size_t bytes) {
        return proto::encode_response(reason == os::ReplyUnheld::too_large ? too_long_reply(bytes)
                                                                           : refused(unread_replies_text));
    };
    // A ping as clients write it is answered by the reading thread itself, without being
    // parsed; every other head, a ping written another way among them (extra keys, blanks
    // inside, escapes), is read in full on the connection's thread, which gives a ping the
    // same reply. The pong never changes while the process runs.
    serving.at_once = [pong = proto::encode_response(pong_reply())](
                          std::string_view head, os::HeadEnd end) -> std::optional<std::string> {
        if (!is_plain_ping(head, end)) return std::nullopt;
        return pong;
    };
    // Process id 0: the system could not tell (an end that has gone, say).
    serving.peer = [](const os::LocalStream& stream) -> std::optional<std::uint32_t> {
        auto pid = stream.peer_pid();
        if (!pid || *pid == 0) return std::nullopt;
        return *pid;
    };
    serving.worker_name = "control-conn";
    os::serve_heads(listener, limits, std::move(serving));
}

base::Status start_control_server(const InstanceLock& lock, ControlServerParts parts) {
    auto own = lock.listener.try_clone();
    if (!own) return base::fail(own.error());
    auto listener = std::make_shared<os::LocalListener>(std::move(*own));
    auto started = os::start_thread("control-accept", [listener, parts = std::move(parts)] {
        serve_control_socket(std::move(*listener), parts);
    });
    if (!started) return base::fail(started.error());
    started->detach();
    return {};
}

}  // namespace qv::shell
