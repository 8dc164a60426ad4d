// The control client: connect, write the request line, read one reply line (capped,
// checked for UTF-8) and decode it. A socket nobody listens on is NotRunning at once;
// the retrying form waits only on that.

#include "qv-proto/client.h"

#include "qv-base/format.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-os/socket.h"

#include <algorithm>
#include <array>
#include <thread>

namespace qv::proto {

namespace {

constexpr std::size_t read_buffer_size = 8192;
constexpr std::size_t shown_reply_chars = 200;
constexpr auto retry_interval = std::chrono::milliseconds(40);
constexpr std::string_view no_reply = "the app ended the connection before answering";

ControlError not_running() {
    return {ControlError::Kind::NotRunning, {}};
}

ControlError socket_error(const base::Error& error) {
    return {ControlError::Kind::SocketError, error.message};
}

base::Result<std::string> checked_line(os::LocalStream& stream) {
    auto line = read_line_bytes(stream, max_reply_line);
    if (!line) return line;
    // The app sends no longer line: whoever answers so is not the app this program talks
    // to, and what came is not a reply, cut in the middle of a character or not.
    if (line->size() == max_reply_line && !line->ends_with('\n'))
        return base::fail(
            base::format("the reply is longer than {} bytes, the most this program reads", max_reply_line));
    if (base::first_invalid_utf8(*line) != line->size())
        return base::fail("stream did not contain valid UTF-8");
    return line;
}

}  // namespace

base::Result<std::string> read_line_bytes(os::LocalStream& stream, std::size_t cap) {
    std::string line;
    std::array<char, read_buffer_size> buffer;
    while (line.size() < cap) {
        std::size_t room = std::min(buffer.size(), cap - line.size());
        auto got = stream.read(std::span<char>(buffer.data(), room));
        if (!got) return base::fail(std::move(got.error()));
        if (*got == 0) break;
        std::string_view chunk(buffer.data(), *got);
        std::size_t newline = chunk.find('\n');
        if (newline != std::string_view::npos) {
            line.append(chunk.substr(0, newline + 1));
            break;
        }
        line.append(chunk);
    }
    return line;
}

std::string ControlError::message() const {
    switch (kind) {
        case Kind::NotRunning:
            return "tolvane is not running";
        case Kind::SocketError:
            return "control socket: " + detail;
        case Kind::UnreadableReply:
            // Nothing came back: the app closed the connection, most often because it ended.
            return "unreadable reply from the app: " + (detail.empty() ? std::string(no_reply) : detail);
    }
    return {};
}

ControlResult send_control_request(const std::filesystem::path& socket, std::string_view line,
                                   std::chrono::nanoseconds timeout) {
    auto connected = os::LocalStream::connect(socket);
    if (!connected) {
        // The socket layer already looks at the path when connecting fails for another
        // reason: nothing there means nobody listens.
        if (connected.error().nobody_listens) return std::unexpected(not_running());
        return std::unexpected(socket_error(connected.error().error));
    }
    os::LocalStream stream = std::move(*connected);
    if (auto set = stream.set_read_timeout(timeout); !set) return std::unexpected(socket_error(set.error()));
    if (auto set = stream.set_write_timeout(timeout); !set) return std::unexpected(socket_error(set.error()));
    if (auto written = stream.write_all(line); !written)
        return std::unexpected(socket_error(written.error()));
    auto reply = checked_line(stream);
    stream.close();
    if (!reply) return std::unexpected(socket_error(reply.error()));

    std::string_view text = base::trim_white_space(*reply);
    auto response = decode_response(text);
    if (!response) {
        return std::unexpected(ControlError{ControlError::Kind::UnreadableReply,
                                            std::string(base::cut_code_points(text, shown_reply_chars))});
    }
    return std::move(*response);
}

ControlResult request_once(const std::filesystem::path& socket, const Request& request,
                           std::chrono::nanoseconds timeout) {
    return send_control_request(socket, encode_request(request), timeout);
}

ControlResult request_with_retry(const std::filesystem::path& socket, const Request& request,
                                 std::chrono::nanoseconds timeout, std::chrono::nanoseconds longest_wait) {
    const auto deadline = std::chrono::steady_clock::now() + longest_wait;
    for (;;) {
        ControlResult result = request_once(socket, request, timeout);
        if (result || result.error().kind != ControlError::Kind::NotRunning) return result;
        if (std::chrono::steady_clock::now() >= deadline) return result;
        std::this_thread::sleep_for(retry_interval);
    }
}

}  // namespace qv::proto
