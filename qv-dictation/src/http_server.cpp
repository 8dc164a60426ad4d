// The mirror's listener, its connection threads, the reading of one request and the
// writing of its reply.
#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-base/log.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-dictation/http_mirror.h"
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

constexpr std::size_t kSlotLimit = 32;
constexpr std::size_t kLineLimit = 8192;
constexpr std::size_t kHeaderLimit = 64;
constexpr auto kAcceptPoll = 25ms;
constexpr auto kAcceptErrorPause = 100ms;
constexpr auto kDrainWait = 250ms;
constexpr std::size_t kDrainLimit = 256 * 1024;

// One slot of the connection counter, given back when the object goes, whatever the
// way: the end of the connection's thread, or a thread that never started.
class ConnectionSlot {
  public:
    explicit ConnectionSlot(std::shared_ptr<std::atomic<std::size_t>> counter)
        : counter_(std::move(counter)) {}
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ~ConnectionSlot() { counter_->fetch_sub(1); }

  private:
    std::shared_ptr<std::atomic<std::size_t>> counter_;
};

struct Connection {
    Connection(os::TcpStream s, std::shared_ptr<std::atomic<std::size_t>> counter)
        : stream(std::move(s)), slot(std::move(counter)) {}
    os::TcpStream stream;
    ConnectionSlot slot;
};

struct ListenerState {
    std::uint16_t port;
    MirrorHandle handle;
    std::shared_ptr<std::atomic<std::size_t>> slots;
    std::shared_ptr<MirrorService> service;
    std::shared_ptr<MirrorWindows> host;
    MirrorOptions options;
};

// Lines of the request through one buffer of kLineLimit bytes.
class LineReader {
  public:
    explicit LineReader(os::TcpStream& stream) : stream_(stream) {}

    // The bytes up to and including the first line feed, never more than kLineLimit; the
    // empty text at the end of the stream.
    base::Result<std::string> read_line() {
        std::string line;
        while (line.size() < kLineLimit) {
            if (start_ == end_) {
                base::Result<std::size_t> n = stream_.read(std::span<char>(buffer_));
                if (!n) return base::fail(std::move(n.error()));
                if (*n == 0) break;
                start_ = 0;
                end_ = *n;
            }
            std::string_view ready(buffer_.data() + start_, end_ - start_);
            ready = ready.substr(0, kLineLimit - line.size());
            std::size_t feed = ready.find('\n');
            std::size_t take = feed == std::string_view::npos ? ready.size() : feed + 1;
            line.append(ready.substr(0, take));
            start_ += take;
            if (feed != std::string_view::npos) break;
        }
        if (base::first_invalid_utf8(line) != line.size()) return base::fail("the request is not UTF-8");
        return line;
    }

  private:
    os::TcpStream& stream_;
    std::array<char, kLineLimit> buffer_{};
    std::size_t start_ = 0;
    std::size_t end_ = 0;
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

// The request, or the message of the 400 reply.
std::variant<MirrorRequest, std::string> read_request(LineReader& reader) {
    base::Result<std::string> line = reader.read_line();
    if (!line) return "bad request: " + line.error().message;
    std::vector<std::string_view> words = words_of(*line);
    if (words.empty()) return std::string("bad request: empty request");
    if (words.size() == 1) return std::string("bad request: no path");
    MirrorRequest request;
    request.method = std::string(words[0]);
    request.path = std::string(words[1].substr(0, words[1].find('?')));
    // No body is read, whatever the method or Content-Length say.
    for (std::size_t count = 0; count < kHeaderLimit; ++count) {
        base::Result<std::string> header = reader.read_line();
        if (!header) return "bad request: " + header.error().message;
        if (header->empty() || base::trim_white_space(*header).empty()) break;
        std::size_t colon = header->find(':');
        if (colon == std::string::npos) continue;
        std::string name =
            base::ascii_lowercase(base::trim_white_space(std::string_view(*header).substr(0, colon)));
        std::string value(base::trim_white_space(std::string_view(*header).substr(colon + 1)));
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

void run_http_connection(std::shared_ptr<Connection> connection, std::shared_ptr<MirrorService> service,
                         std::shared_ptr<MirrorWindows> host, const MirrorOptions& options) {
    serve_http_connection(std::move(connection->stream), *service, *host, options);
    // The slot goes back with the connection object.
}

// Sleeps for `pause`, ending early once stop is set.
void pause_unless_stopped(const std::atomic<bool>& stop, std::chrono::nanoseconds pause) {
    auto until = std::chrono::steady_clock::now() + pause;
    while (!stop.load()) {
        auto left = until - std::chrono::steady_clock::now();
        if (left <= 0ns) return;
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left, kAcceptPoll));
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
            QV_LOG_WARN("qv_dictation::http",
                        "the HTTP mirror cannot bind 127.0.0.1:{} yet ({}); trying again every 5 s",
                        state.port, bound.error().message);
            warned = true;
        }
        pause_unless_stopped(stop, state.options.timings.bind_retry);
    }
    if (!listener) return;
    std::uint16_t port = listener->port().value_or(state.port);
    state.handle.port->store(port);
    QV_LOG_INFO("qv_dictation::http", "HTTP mirror on http://127.0.0.1:{}", port);

    while (!stop.load()) {
        base::Result<std::optional<os::TcpStream>> accepted = listener->accept_within(kAcceptPoll);
        if (!accepted) {
            std::this_thread::sleep_for(kAcceptErrorPause);
            continue;
        }
        if (!*accepted) continue;
        if (state.slots->fetch_add(1) >= kSlotLimit) {
            // Closed at once: no thread, no byte.
            state.slots->fetch_sub(1);
            continue;
        }
        auto connection = std::make_shared<Connection>(std::move(**accepted), state.slots);
        base::Result<std::thread> thread =
            os::start_thread("http-conn", [connection = std::move(connection), service = state.service,
                                           host = state.host, options = state.options]() mutable {
                run_http_connection(std::move(connection), std::move(service), std::move(host), options);
            });
        // A thread that did not start dropped the connection and its slot with its body.
        if (thread) thread->detach();
    }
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

void serve_http_connection(os::TcpStream connection, MirrorService& service, MirrorWindows& host,
                           const MirrorOptions& options) {
    (void)connection.set_read_timeout(options.timings.read_timeout);
    (void)connection.set_write_timeout(options.timings.write_timeout);
    // Any local program of any user can reach a loopback port, and the routes switch on
    // the microphone and hand out every transcript: only this user's programs are served.
    os::PeerOwner owner = options.peer_owner ? options.peer_owner(connection) : connection.peer_owner();
    MirrorResponse response;
    if (owner != os::PeerOwner::this_user) {
        response = failure_reply(403, "refused: the caller is not a program of this user");
    } else {
        LineReader reader(connection);
        std::variant<MirrorRequest, std::string> request = read_request(reader);
        if (auto* message = std::get_if<std::string>(&request))
            response = failure_reply(400, std::move(*message));
        else
            response = route_http_request(std::get<MirrorRequest>(request), service, host, options.timings);
    }
    // A reply that cannot be written, the time-out included, is dropped.
    if (connection.write_all(render_http_reply(response))) {
        // Closing with unread bytes waiting (a body, headers past the 64th) would reset
        // the connection, and the peer's system may drop the reply it has not read yet.
        // So the end of the reply is sent first and what the peer still sends is
        // discarded for a moment.
        if (connection.shutdown_write() && connection.set_read_timeout(kDrainWait)) {
            std::array<char, 4096> sink;
            std::size_t drained = 0;
            while (drained < kDrainLimit) {
                base::Result<std::size_t> n = connection.read(std::span<char>(sink));
                if (!n || *n == 0) break;
                drained += *n;
            }
        }
    }
    connection.close();
}

MirrorHandle start_http_mirror(std::uint16_t port, std::shared_ptr<MirrorService> service,
                               std::shared_ptr<MirrorWindows> host, MirrorOptions options) {
    MirrorHandle handle{std::make_shared<std::atomic<bool>>(false),
                        std::make_shared<std::atomic<std::uint16_t>>(0)};
    auto state = std::make_shared<ListenerState>(
        ListenerState{port, handle, std::make_shared<std::atomic<std::size_t>>(0), std::move(service),
                      std::move(host), std::move(options)});
    // A thread that cannot start leaves the mirror off, unreported.
    base::Result<std::thread> thread = os::start_thread("http-mirror", [state] { run_http_mirror(*state); });
    if (thread) thread->detach();
    return handle;
}

}  // namespace qv::dictation
