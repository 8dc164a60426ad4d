#pragma once
// A small HTTP/1.1 client for daemons on this machine: one request per connection, an
// optional JSON body out, JSON asked for in return, blocking, one time-out for every
// network step. Only plain http:// to a loopback address is spoken; the reply is read
// until the daemon closes the connection (at most 8 MiB) and may be chunked.

#include "qv-base/result.h"
#include "qv-os/socket.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::agents {

struct HttpReply {
    std::uint16_t status = 0;
    std::string body;  // bytes that are not UTF-8 become U+FFFD

    friend bool operator==(const HttpReply&, const HttpReply&) = default;
};

// One open connection, as the client uses it.
class HttpConnection {
  public:
    virtual ~HttpConnection() = default;
    virtual base::Status set_read_timeout(std::chrono::nanoseconds timeout) = 0;
    virtual base::Status set_write_timeout(std::chrono::nanoseconds timeout) = 0;
    virtual base::Status write_all(std::string_view bytes) = 0;
    // 0 at the end of the stream.
    virtual base::Result<std::size_t> read(std::span<char> buffer) = 0;
};

// How the client reaches the network; tests put their own in.
struct HttpNetwork {
    // The addresses of a host name or address text, each with the port.
    std::function<base::Result<std::vector<os::SocketAddress>>(std::string_view host, std::uint16_t port)>
        resolve;
    // A connection to one address within the time-out.
    std::function<base::Result<std::unique_ptr<HttpConnection>>(const os::SocketAddress& address,
                                                                std::chrono::nanoseconds timeout)>
        connect;
};

// The system's resolver and loopback TCP connections.
const HttpNetwork& real_http_network();

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The largest reply read; the rest of a longer one is left unread.
inline constexpr std::size_t max_http_reply = 8 * 1024 * 1024;

// Any status is a reply; errors are the transport's and the reply's faults, each a
// one-sentence text ("cannot reach 127.0.0.1:7421: Connection refused (os error 111)").
base::Result<HttpReply> http_request(std::string_view method, std::string_view url,
                                     const HttpHeaders& headers, const std::optional<std::string>& body,
                                     std::chrono::nanoseconds timeout,
                                     const HttpNetwork& network = real_http_network());

// The reply bytes as the daemon sent them, read into status and body.
base::Result<HttpReply> parse_http_reply(std::string_view bytes);

}  // namespace qv::agents
