// The mirror's listener, the reading of request heads, and the serving of one request
// with the writing of its reply.
#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-base/log.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-dictation/http_mirror.h"
#include "qv-os/head_server.h"
#include "qv-os/socket.h"
#include "qv-os/thread.h"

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
constexpr std::size_t line_limit = 8192;
constexpr std::size_t header_limit = 64;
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

// The lines of a request head as a reader of line_limit bytes cuts them from the stream:
// up to and including a line feed, never more than line_limit bytes.
class HeadLines {
  public:
    // `ending`: what comes after the bytes; none while more may arrive, else the read
    // error that ended them, or no error for the end of the stream.
    HeadLines(std::string_view bytes, std::optional<std::optional<base::Error>> ending)
        : rest_(bytes), ending_(std::move(ending)) {}

    // The bytes not taken as lines yet.
    std::string_view rest() const { return rest_; }

    // The next line, the empty text at the end of the stream; none when the bytes end
    // before the line does and more may come.
    std::optional<base::Result<std::string>> next() {
        std::string_view ready = rest_.substr(0, line_limit);
        std::size_t feed = ready.find('\n');
        if (feed == std::string_view::npos && ready.size() < line_limit) {
            if (!ending_) return std::nullopt;
            if (*ending_) return base::Result<std::string>(base::fail(**ending_));
        }
        std::size_t take = feed == std::string_view::npos ? ready.size() : feed + 1;
        std::string line(ready.substr(0, take));
        rest_.remove_prefix(take);
        if (base::first_invalid_utf8(line) != line.size()) return base::Result<std::string>(base::fail("the request is not UTF-8"));
        return base::Result<std::string>(std::move(line));
    }

  private:
    std::string_view rest_;
    std::optional<std::optional<base::Error>> ending_;
};

// The words of a text between runs of white space.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::size_t word_start = std::string_view::npos;
    while (i < text.size()) {
        char32_t c = 0;
        std::size_t length = base::decode_utf8(text.substr(i), c);
        if (length == 0) length = 1;  // cannot happen: the line is UTF-8
        bool blank = base::is_white_space(c);
        if (blank && word_start != std::string_view::npos) {
            words.push_back(text.substr(word_start, i - word_start));
            word_start = std::string_view::npos;
        } else if (!blank && word_start == std::string_view::npos) {
            word_start = i;
        }
        i += length;
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

// What a head says of the bytes that may come after it.
struct HeadTail {
    bool blank_line = false;      // the head ended with its blank line
    bool body_announced = false;  // by a Content-Length other than 0 or a Transfer-Encoding
};

// The request, or the message of the 400 reply; none when the head is not whole yet.
std::optional<std::variant<MirrorRequest, std::string>> read_request(HeadLines& lines, HeadTail* tail = nullptr) {
    std::optional<base::Result<std::string>> line = lines.next();
    if (!line) return std::nullopt;
    if (!*line) return "bad request: " + line->error().message;
    std::vector<std::string_view> words = words_of(**line);
    if (words.empty()) return std::string("bad request: empty request");
    if (words.size() == 1) return std::string("bad request: no path");
    MirrorRequest request;
    request.method = std::string(words[0]);
    request.path = std::string(words[1].substr(0, words[1].find('?')));
    // No body is read, whatever the method or Content-Length say.
    for (std::size_t count = 0; count < header_limit; ++count) {
        std::optional<base::Result<std::string>> header = lines.next();
        if (!header) return std::nullopt;
        if (!*header) return "bad request: " + header->error().message;
        std::string_view text = **header;
        if (text.empty() || base::trim_white_space(text).empty()) {
            if (tail != nullptr) tail->blank_line = !text.empty();
            break;
        }
        std::size_t colon = text.find(':');
        if (colon == std::string::npos) continue;
        std::string name = base::ascii_lowercase(base::trim_white_space(text.substr(0, colon)));
        std::string value(base::trim_white_space(text.substr(colon + 1)));
        if (tail != nullptr && ((name == "content-length" && value != "0") || name == "transfer-encoding"))
            tail->body_announced = true;
        if (name == "host") request.host = std::move(value);
        if (name == "origin") request.origin = std::move(value);
    }
    return request;
}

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
    limits.head_bytes = (header_limit + 1) * line_limit;
    limits.head_deadline = state.options.timings.head_deadline;
    limits.place_wait = place_wait_time;
    limits.reply_deadline = state.options.timings.write_timeout;
    limits.reply_rate = state.options.timings.reply_rate;
    limits.reply_bytes = replies_held;
    limits.stop_check = accept_poll;
    os::HeadService<os::TcpStream> serving;
    serving.whole = [](std::string_view head, std::size_t) { return is_whole_http_head(head); };
    serving.serve = [service = state.service, host = state.host, options = state.options](
                        os::TcpStream stream, std::string head, os::HeadEnd end, const base::Error& error) {
        return serve_http_connection(std::move(stream), head, end, error, *service, *host, options);
    };
    serving.peer = state.options.peer_process ? state.options.peer_process
                                              : [](const os::TcpStream& s) { return s.peer_process(); };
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

bool is_whole_http_head(std::string_view bytes) {
    HeadLines lines(bytes, std::nullopt);
    return read_request(lines).has_value();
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
        // The bytes end as the reading did: a whole head never reaches its end.
        bool broken = end == os::HeadEnd::deadline || end == os::HeadEnd::failed;
        HeadLines lines(head, broken ? std::optional<base::Error>(error) : std::optional<base::Error>());
        HeadTail tail;
        std::variant<MirrorRequest, std::string> request = *read_request(lines, &tail);
        if (auto* message = std::get_if<std::string>(&request)) {
            response = failure_reply(400, std::move(*message));
        } else {
            more_may_come = !tail.blank_line || tail.body_announced || !lines.rest().empty();
            response = route_http_request(std::get<MirrorRequest>(request), service, host, options.timings);
        }
    }
    // Closing with unread bytes waiting (a body, headers past the 64th, a second request)
    // would reset the connection, and the peer's system may drop the reply it has not read
    // yet. A head that ended with its blank line, announced no body and had nothing after
    // it is closed after the reply when nothing has arrived since. Otherwise the end of the
    // reply is sent, and the connection stays with the listener's threads, which drop what
    // the peer still sends for a moment without a worker. A reply that cannot be written
    // whole in time is dropped with its connection.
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
