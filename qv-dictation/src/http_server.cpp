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
// A line of a head, its line end included, is at most line_limit bytes; a head has at most
// header_limit header lines. A request line over the limit is answered 414, a header line
// over it or one header line too many 431: a request is served only from a head read whole.
constexpr std::size_t line_limit = 8192;
constexpr std::size_t header_limit = 64;
// The longest head within the limits, the blank line included: its reading always ends
// with a verdict before this many bytes.
constexpr std::size_t head_limit = (header_limit + 1) * line_limit + 2;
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

// A refusal of a request by its head: the status and the message of the failure shape.
struct HeadRefusal {
    std::uint16_t status;
    std::string message;
};

HeadRefusal bad_request(std::string_view why) {
    return {400, "bad request: " + std::string(why)};
}

// The lines of a request head, each up to its line feed and at most line_limit bytes.
class HeadLines {
  public:
    enum class Got : std::uint8_t {
        line,        // a line, ended by its line feed
        last_line,   // the bytes the stream ended with, without a line feed
        unfinished,  // the line has not come whole yet, and more may come
        too_long,    // line_limit bytes without a line feed
        failed,      // the bytes ended in the middle of a line by the read error
    };

    // `ended`: the bytes are all there will be; `error`: the read error that ended them.
    HeadLines(std::string_view bytes, bool ended, std::optional<base::Error> error)
        : rest_(bytes), ended_(ended), error_(std::move(error)) {}

    // The bytes not taken as lines yet.
    std::string_view rest() const { return rest_; }
    const std::optional<base::Error>& error() const { return error_; }

    // The next line into `line`, without its line feed and a carriage return before it.
    Got next(std::string_view& line) {
        std::string_view ready = rest_.substr(0, line_limit);
        std::size_t feed = ready.find('\n');
        Got got = Got::line;
        if (feed == std::string_view::npos) {
            if (ready.size() == line_limit) return Got::too_long;
            if (!ended_) return Got::unfinished;
            if (error_) return Got::failed;
            got = Got::last_line;
            feed = rest_.size();
        }
        line = rest_.substr(0, feed);
        rest_.remove_prefix(std::min(rest_.size(), feed + 1));
        if (line.ends_with('\r')) line.remove_suffix(1);
        return got;
    }

  private:
    std::string_view rest_;
    bool ended_;
    std::optional<base::Error> error_;
};

// What is wrong with the text of one line (its line end taken off), if anything. Only the
// sender's own line ends are lines: a carriage return anywhere else, or another control
// character (the tab aside), would have other readers split or join the line where this
// reader does not.
std::optional<HeadRefusal> line_fault(std::string_view line) {
    if (base::first_invalid_utf8(line) != line.size()) return bad_request("the request is not UTF-8");
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r') return bad_request("a carriage return inside a line");
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return bad_request("a control character in the head");
    }
    return std::nullopt;
}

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

HeadRefusal too_many_headers() {
    return {431, base::format("bad request: more than {} header lines", header_limit)};
}

// Whether the bytes can only begin a header line past the last one allowed: anything but
// the blank line's line end.
bool begins_a_header_line(std::string_view rest) {
    if (rest.empty()) return false;
    if (rest[0] == '\n') return false;
    if (rest[0] != '\r') return true;
    return rest.size() > 1 && rest[1] != '\n';
}

// The request, or the refusal of its head; none while the head is unfinished. Nothing is
// served from a head that was not read whole: the request line, every header line and the
// blank line (or the end of the stream).
std::optional<std::variant<MirrorRequest, HeadRefusal>> read_request(HeadLines& lines, HeadTail* tail = nullptr) {
    std::string_view line;
    switch (lines.next(line)) {
        case HeadLines::Got::unfinished:
            return std::nullopt;
        case HeadLines::Got::too_long:
            return HeadRefusal{414, base::format("bad request: the request line is longer than {} bytes", line_limit)};
        case HeadLines::Got::failed:
            return bad_request(lines.error()->message);
        case HeadLines::Got::line:
        case HeadLines::Got::last_line:
            break;
    }
    if (std::optional<HeadRefusal> fault = line_fault(line)) return *fault;
    std::vector<std::string_view> words = words_of(line);
    if (words.empty()) return bad_request("empty request");
    if (words.size() == 1) return bad_request("no path");
    MirrorRequest request;
    request.method = std::string(words[0]);
    request.path = std::string(words[1].substr(0, words[1].find('?')));
    // No body is read, whatever the method or Content-Length say.
    for (std::size_t count = 0;; ++count) {
        // Past the last header line allowed, a line is refused as soon as it begins.
        if (count == header_limit && begins_a_header_line(lines.rest())) return too_many_headers();
        HeadLines::Got got = lines.next(line);
        switch (got) {
            case HeadLines::Got::unfinished:
                return std::nullopt;
            case HeadLines::Got::too_long:
                if (count == header_limit) return too_many_headers();
                return HeadRefusal{431,
                                   base::format("bad request: a header line is longer than {} bytes", line_limit)};
            case HeadLines::Got::failed:
                return bad_request(lines.error()->message);
            case HeadLines::Got::line:
            case HeadLines::Got::last_line:
                break;
        }
        if (line.empty()) {
            if (tail != nullptr) tail->blank_line = got == HeadLines::Got::line;
            break;
        }
        if (count == header_limit) return too_many_headers();
        if (std::optional<HeadRefusal> fault = line_fault(line)) return *fault;
        // A line that continues the one before it (an old folding of long values), or a
        // line of white space that some take for the blank line.
        if (line.front() == ' ' || line.front() == '\t') return bad_request("a header line begins with white space");
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = base::ascii_lowercase(base::trim_white_space(line.substr(0, colon)));
        std::string value(base::trim_white_space(line.substr(colon + 1)));
        if (tail != nullptr && ((name == "content-length" && value != "0") || name == "transfer-encoding"))
            tail->body_announced = true;
        if (name == "host") {
            // Two names for one host: no reader may pick another one than this one does.
            if (request.host) return bad_request("more than one Host header");
            request.host = std::move(value);
        }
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
    limits.head_bytes = head_limit;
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

bool is_whole_http_head(std::string_view bytes, std::size_t fresh) {
    fresh = std::min(fresh, bytes.size());
    // While no line ends, only the line being read grows. When its first two bytes were
    // there before (a line past the last header line allowed is refused on them) and it
    // is still shorter than line_limit, the head is as unfinished as it was: a head sent a
    // byte at a time is not looked through again at every byte.
    if (fresh < bytes.size() && bytes.size() - fresh >= 2 &&
        bytes.substr(bytes.size() - fresh - 2).find('\n') == std::string_view::npos &&
        (bytes.size() < line_limit || bytes.substr(bytes.size() - line_limit).find('\n') != std::string_view::npos))
        return false;
    // Only the lines' ends and lengths are looked at here; what the lines hold is judged
    // once, when the head is served.
    std::string_view rest = bytes;
    for (std::size_t line = 0;; ++line) {
        if (line == header_limit + 1 && begins_a_header_line(rest)) return true;
        const std::size_t feed = rest.substr(0, line_limit).find('\n');
        if (feed == std::string_view::npos) return rest.size() >= line_limit;
        if (line > 0 && (feed == 0 || (feed == 1 && rest[0] == '\r'))) return true;
        rest.remove_prefix(feed + 1);
    }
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
        // The bytes end as the reading did: more may come after a head found whole.
        bool broken = end == os::HeadEnd::deadline || end == os::HeadEnd::failed;
        HeadLines lines(head, end != os::HeadEnd::whole, broken ? std::optional<base::Error>(error) : std::nullopt);
        HeadTail tail;
        // A head cut at the reader's limit without a verdict cannot be: the limit holds the
        // longest head within the line limits. Were it so, it would be refused all the same.
        std::variant<MirrorRequest, HeadRefusal> request =
            read_request(lines, &tail)
                .value_or(HeadRefusal{431, base::format("bad request: the head is longer than {} bytes", head_limit)});
        if (auto* refusal = std::get_if<HeadRefusal>(&request)) {
            response = failure_reply(refusal->status, std::move(refusal->message));
        } else {
            more_may_come = !tail.blank_line || tail.body_announced || !lines.rest().empty();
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
