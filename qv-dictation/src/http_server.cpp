// The mirror's listener, and the serving of one request whose head was read, with the
// writing of its reply.
#include "http_head.h"

#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-base/log.h"
#include "qv-dictation/http_mirror.h"
#include "qv-os/head_server.h"
#include "qv-os/socket.h"
#include "qv-os/thread.h"

#include <algorithm>
#include <array>
#include <span>
#include <thread>
#include <variant>

namespace json = qv::base::json;
using namespace std::chrono_literals;

namespace qv::dictation {

namespace {

constexpr const char* http_server_log_target = "qv_dictation::http";
constexpr std::size_t slot_limit = 32;
// Requests of one client program served at once; its others wait their turn.
constexpr std::size_t served_per_client = 8;
// The process id that no client program has (Linux: the kernel's; Windows: the idle
// process's): the clients that cannot be told, together.
constexpr std::uint32_t unknown_client_program = 0;
constexpr auto accept_poll = 25ms;
constexpr auto place_wait_time = 500ms;
constexpr std::size_t drain_limit = 256 * 1024;
// The bytes of the replies held for writing, all clients together.
constexpr std::size_t replies_held = 16 * 1024 * 1024;

struct ListenerState {
    std::uint16_t port;
    MirrorHandle handle;
    std::shared_ptr<MirrorService> service;
    std::shared_ptr<MirrorWindows> host;
    MirrorOptions options;
};

MirrorResponse failure_reply(std::uint16_t status, std::string message) {
    json::Value body = json::Value::object();
    body.push("ok", false);
    body.push("error", std::move(message));
    return MirrorResponse{status, std::move(body)};
}

std::string_view status_text(std::uint16_t status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        default:
            return "";
    }
}

// Sleeps for `pause`, ending early once stop is set.
void pause_unless_stopped(const std::atomic<bool>& stop, std::chrono::nanoseconds pause) {
    auto until = std::chrono::steady_clock::now() + pause;
    while (!stop.load()) {
        auto left = until - std::chrono::steady_clock::now();
        if (left <= 0ns) return;
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left, accept_poll));
    }
}

void run_http_mirror(const ListenerState& state) {
    const std::atomic<bool>& stop = *state.handle.stop;
    std::optional<os::TcpListener> listener;
    bool warned = false;
    while (!stop.load()) {
        base::Result<os::TcpListener> bound = os::TcpListener::bind_loopback(state.port);
        if (bound) {
            listener = std::move(*bound);
            break;
        }
        if (!warned) {
            QV_LOG_WARN(http_server_log_target,
                        "the HTTP mirror cannot bind 127.0.0.1:{} yet ({}); trying again every 5 s",
                        state.port, bound.error().message);
            warned = true;
        }
        pause_unless_stopped(stop, state.options.timings.bind_retry);
    }
    if (!listener) return;
    std::uint16_t port = listener->port().value_or(state.port);
    state.handle.port->store(port);
    QV_LOG_INFO(http_server_log_target, "HTTP mirror on http://127.0.0.1:{}", port);

    os::HeadLimits limits;
    limits.open = slot_limit;
    limits.serving_per_peer = served_per_client;
    limits.waiting = slot_limit;
    limits.lingering = slot_limit;
    limits.linger_bytes = drain_limit;
    limits.linger = state.options.timings.drain_wait;
    limits.head_bytes = http_head_limit;
    limits.head_deadline = state.options.timings.head_deadline;
    limits.place_wait = place_wait_time;
    limits.reply_deadline = state.options.timings.write_timeout;
    limits.reply_rate = state.options.timings.reply_rate;
    limits.reply_bytes = replies_held;
    limits.stop_check = accept_poll;
    os::HeadService<os::TcpStream> serving;
    serving.whole = [](std::string_view head, std::size_t fresh) { return is_whole_http_head(head, fresh); };
    serving.serve = [service = state.service, host = state.host, options = state.options](
                        os::TcpStream stream, std::string head, os::HeadEnd end, const base::Error& error) {
        return serve_http_connection(std::move(stream), head, end, error, *service, *host, options);
    };
    // The clients whose process cannot be told (not found within the search's bounds, or
    // another user's) are one client program, held to its turns like any other, rather than
    // each free of them.
    serving.peer = [query =
                        state.options.peer_process](const os::TcpStream& s) -> std::optional<std::uint32_t> {
        std::optional<std::uint32_t> pid = query ? query(s) : s.peer_process();
        return pid.value_or(unknown_client_program);
    };
    serving.worker_name = "http-conn";
    os::serve_heads(*listener, limits, std::move(serving), &stop);
}

}  // namespace

std::string render_http_reply(const MirrorResponse& response) {
    base::Result<std::string> body = json::write(response.body);
    std::string text = body ? std::move(*body) : std::string();
    return base::format(
        "HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n"
        "Connection: close\r\n\r\n{}",
        response.status, status_text(response.status), text.size(), text);
}

os::HeadReply<os::TcpStream> serve_http_connection(os::TcpStream connection, std::string_view head,
                                                   os::HeadEnd end, const base::Error& error,
                                                   MirrorService& service, MirrorWindows& host,
                                                   const MirrorOptions& options) {
    // Any local program of any user can reach a loopback port, and the routes switch on
    // the microphone and hand out every transcript: only this user's programs are served.
    os::PeerOwner owner = options.peer_owner ? options.peer_owner(connection)
                                             : connection.peer_owner(options.timings.owner_second_look);
    MirrorResponse response;
    // Whether the peer may send more than what was read: known only of a head that was read.
    bool more_may_come = true;
    if (owner != os::PeerOwner::this_user) {
        response = failure_reply(403, "refused: the caller is not a program of this user");
    } else {
        HeadTail tail;
        std::variant<MirrorRequest, HeadRefusal> request =
            read_http_head(head, end, error, options.timings.head_deadline, &tail);
        if (auto* refusal = std::get_if<HeadRefusal>(&request)) {
            response = failure_reply(refusal->status, std::move(refusal->message));
        } else {
            more_may_come = !tail.blank_line || tail.body_announced || tail.bytes_after;
            response = route_http_request(std::get<MirrorRequest>(request), service, host, options.timings);
        }
    }
    // Closing with unread bytes waiting (a body, the rest of a head refused for its length,
    // a second request) would reset the connection, and the peer's system may drop the
    // reply it has not read yet. A head that ended with its blank line, announced no body
    // and had nothing after it is closed after the reply when nothing has arrived since.
    // Otherwise the end of the reply is sent, and the connection stays with the listener's
    // threads, which drop what the peer still sends for a moment without a worker. A reply
    // that cannot be written whole in time is dropped with its connection.
    bool quiet = false;
    if (!more_may_come) {
        // Nothing yet, the end of the stream, or a connection that failed: no byte waits
        // to be read.
        std::array<char, 4096> sink;
        base::Result<std::optional<std::size_t>> arrived = connection.read_arrived(std::span<char>(sink));
        quiet = !arrived || !*arrived || **arrived == 0;
    }
    os::HeadReply<os::TcpStream> reply;
    reply.stream = std::move(connection);
    reply.bytes = render_http_reply(response);
    reply.hand_back = !quiet;
    return reply;
}

MirrorHandle start_http_mirror(std::uint16_t port, std::shared_ptr<MirrorService> service,
                               std::shared_ptr<MirrorWindows> host, MirrorOptions options) {
    MirrorHandle handle{std::make_shared<std::atomic<bool>>(false),
                        std::make_shared<std::atomic<std::uint16_t>>(0)};
    auto state = std::make_shared<ListenerState>(
        ListenerState{port, handle, std::move(service), std::move(host), std::move(options)});
    // A thread that cannot start leaves the mirror off, unreported.
    base::Result<std::thread> thread = os::start_thread("http-mirror", [state] { run_http_mirror(*state); });
    if (thread) thread->detach();
    return handle;
}

}  // namespace qv::dictation
