// The loopback HTTP client: no blank or control character in the request line and no line
// break in a header, the host loopback both as written and as resolved (only the first
// address is tried), the reply read to the end of the stream and a chunked body decoded.

#include "qv-agents/http.h"

#include "display_text.h"
#include "qv-base/format.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-config/trigger.h"

#include <algorithm>

namespace qv::agents {

using base::fail;
using base::format;
using base::Result;

namespace {

// A blank or a control character (C0, DEL or C1) in the request line would let the
// caller's text end the line early or smuggle another one in.
bool fits_request_line(std::string_view text) {
    // The text is checked byte by byte, yet C1 controls are two bytes in UTF-8: C2 followed by 80
    // to 9F. So C2 85 is refused, while C2 A9 and other characters beyond ASCII pass. Empty text
    // passes too.
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

// Header values may hold blanks, so this test is narrower than the one for the request line. A
// lone CR or a lone LF is enough to refuse.
bool has_line_break(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// The name is compared as written and nothing is looked up here; text other than "localhost" must
// parse as an IP address in the loopback range. http_request calls this before it resolves
// anything.
bool is_loopback_host(std::string_view host) {
    if (host == "localhost") return true;
    auto address = os::parse_ip_address(host);
    return address && address->is_loopback();
}

// "host:port" read back into its two parts; the port as a decimal number with an
// optional "+".
std::optional<std::pair<std::string, std::uint16_t>> split_address(std::string_view address) {
    // The last colon is taken because an IPv6 host has colons of its own: "[::1]:8080" splits into
    // "::1" and 8080, with the brackets dropped for the resolver.
    std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = address.substr(0, colon);
    std::string_view port_text = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!port_text.empty() && port_text.front() == '+') port_text.remove_prefix(1);
    // At most five digits keeps the sum at 99999 or less, so it cannot overflow before the range
    // check below. Leading zeros count as digits: "00080" is port 80, "000080" is refused.
    if (port_text.empty() || port_text.size() > 5) return std::nullopt;
    unsigned port = 0;
    for (char c : port_text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + static_cast<unsigned>(c - '0');
    }
    if (port > 0xFFFF) return std::nullopt;
    return std::pair<std::string, std::uint16_t>(std::string(host), static_cast<std::uint16_t>(port));
}

// Nothing is escaped or checked here: the caller must already have passed method and path through
// fits_request_line and the headers through has_line_break. The given headers follow the fixed
// ones, and a repeated name is sent twice.
std::string request_text(std::string_view method, std::string_view path, std::string_view address,
                         const HttpHeaders& headers, const std::optional<std::string>& body) {
    std::string out = format("{} {} HTTP/1.1\r\nHost: {}\r\n", method, path, address);
    // "Connection: close" asks the server to end the stream after its reply. read_reply depends on
    // that, as it finds the end of a reply by the end of the stream and not by a length.
    out += "Connection: close\r\nAccept: application/json\r\nUser-Agent: tolvane\r\n";
    for (const auto& [name, value] : headers)
        out += format("{}: {}\r\n", name, value);
    // A body that is present but empty still sends its type and "Content-Length: 0"; no body at
    // all sends neither header. The length is in bytes, and the format text already ends with the
    // blank line that closes the headers.
    if (body) {
        out += format("Content-Type: application/json\r\nContent-Length: {}\r\n\r\n", body->size());
        out += *body;
    } else {
        out += "\r\n";
    }
    return out;
}

// Reading ends at the end of the stream or once max_http_reply bytes are held. Reaching that limit
// is not an error here; a read that fails discards what had arrived.
Result<std::string> read_reply(HttpConnection& connection) {
    std::string reply;
    std::vector<char> buffer(64 * 1024);
    while (reply.size() < max_http_reply) {
        // The room is cut to what is left under the limit, so the reply cannot pass it. The loop's
        // condition keeps the room above zero, so a read of 0 bytes means the end of the stream
        // and not a full buffer.
        std::size_t room = std::min(buffer.size(), max_http_reply - reply.size());
        Result<std::size_t> n = connection.read(std::span<char>(buffer.data(), room));
        if (!n) return fail(format("read: {}", n.error().message));
        if (*n == 0) break;
        reply.append(buffer.data(), *n);
    }
    return reply;
}

// A 64-bit hexadecimal number with an optional "+".
std::optional<std::uint64_t> parse_chunk_size(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        // The top four bits must be clear before the shift, or they would be lost. Sixteen "f"
        // digits still give 2^64-1, and a seventeenth is refused; leading zeros do no harm.
        if (digit < 0 || value > (UINT64_MAX >> 4)) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// Each turn takes a size line, that many bytes, and the line end after them:
// "5\r\nhello\r\n0\r\n\r\n" gives "hello". A body that stops before its zero chunk is an error, so
// a partial body is not returned.
Result<std::string> decode_chunked(std::string_view rest) {
    std::string body;
    for (;;) {
        std::size_t line_end = rest.find("\r\n");
        if (rest.size() < 2 || line_end == std::string_view::npos) return fail("bad chunked body");
        std::string size_line = detail::lossy_utf8(rest.substr(0, line_end));
        std::string_view size_text = size_line;
        // Anything after a semicolon is a chunk extension and is dropped: "1a;x=y" leaves "1a",
        // which is 26 bytes.
        size_text = base::trim_white_space(size_text.substr(0, size_text.find(';')));
        std::optional<std::uint64_t> size = parse_chunk_size(size_text);
        if (!size) return fail("bad chunk size");
        // The zero chunk ends the body; trailer lines after it are not read.
        if (*size == 0) return body;
        rest.remove_prefix(line_end + 2);
        // Compared without adding to size, which may be as large as 2^64-1.
        if (rest.size() < 2 || rest.size() - 2 < *size) return fail("truncated chunk");
        body.append(rest.substr(0, *size));
        rest.remove_prefix(*size + 2);
    }
}

// The range is that of 16 bits, not of three-digit codes. Testing it after each digit means the
// value is at most 65535 before the next step, so the 32-bit sum cannot overflow however long the
// text is.
std::optional<std::uint16_t> parse_status(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// The pieces of a line between runs of white space.
std::vector<std::string_view> words(std::string_view line) {
    // The pieces are views into the caller's line, which must outlive them.
    std::vector<std::string_view> out;
    while (true) {
        line = base::trim_white_space_start(line);
        if (line.empty()) return out;
        std::size_t end = 0;
        while (end < line.size()) {
            char32_t c = 0;
            std::size_t n = base::decode_utf8(line.substr(end), c);
            if (n != 0 && base::is_white_space(c)) break;
            // A byte that does not decode counts as one byte of the word; without that step the
            // loop would stand still on it.
            end += n == 0 ? 1 : n;
        }
        out.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
}

// Fits an os::TcpStream to the HttpConnection interface, so that http_request can work with
// whatever connection its HttpNetwork hands out. It owns the stream and passes each call straight
// on.
class TcpConnection final : public HttpConnection {
  public:
    explicit TcpConnection(os::TcpStream stream) : stream_(std::move(stream)) {}
    base::Status set_read_timeout(std::chrono::nanoseconds timeout) override {
        return stream_.set_read_timeout(timeout);
    }
    base::Status set_write_timeout(std::chrono::nanoseconds timeout) override {
        return stream_.set_write_timeout(timeout);
    }
    base::Status write_all(std::string_view bytes) override { return stream_.write_all(bytes); }
    Result<std::size_t> read(std::span<char> buffer) override { return stream_.read(buffer); }

  private:
    os::TcpStream stream_;
};

}  // namespace

// Built on the first call and kept until the program ends, so the reference stays valid for
// callers that hold on to it.
const HttpNetwork& real_http_network() {
    static const HttpNetwork network{
        [](std::string_view host, std::uint16_t port) { return os::resolve_host(host, port); },
        [](const os::SocketAddress& address,
           std::chrono::nanoseconds timeout) -> Result<std::unique_ptr<HttpConnection>> {
            Result<os::TcpStream> stream = os::TcpStream::connect_loopback(address, timeout);
            if (!stream) return fail(stream.error());
            return std::make_unique<TcpConnection>(std::move(*stream));
        }};
    return network;
}

// The head is turned into valid text before it is split, but the body is cut from the raw bytes:
// chunk sizes count bytes as sent, and replacing invalid ones first would shift them.
Result<HttpReply> parse_http_reply(std::string_view bytes) {
    std::size_t header_end = bytes.find("\r\n\r\n");
    if (bytes.size() <= 3 || header_end == std::string_view::npos) return fail("the reply has no header end");
    const std::string header = detail::lossy_utf8(bytes.substr(0, header_end));
    if (header.empty()) return fail("empty reply");
    std::vector<std::string_view> lines;
    // Runs at least once, so lines.front() exists below. The last line has no line feed; its end
    // is npos, and substr then takes all that is left.
    for (std::string_view rest = header;;) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    std::vector<std::string_view> status_words = words(lines.front());
    std::optional<std::uint16_t> status;
    // The code is the second word: "HTTP/1.1 200 OK" gives 200. The first word is not examined.
    if (status_words.size() >= 2) status = parse_status(status_words[1]);
    if (!status) return fail(format("bad status line {}", config::quote_text(lines.front())));

    bool chunked = false;
    for (std::size_t i = 1; i < lines.size() && !chunked; ++i) {
        // Spaces go and ASCII letters are lowered, so "Transfer-Encoding: Chunked" is compared as
        // "transfer-encoding:chunked".
        std::string squeezed;
        for (char c : lines[i]) {
            if (c == ' ') continue;
            squeezed += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        chunked = squeezed.starts_with("transfer-encoding:chunked");
    }
    std::string_view body_bytes = bytes.substr(header_end + 4);
    HttpReply reply{*status, {}};
    if (chunked) {
        Result<std::string> decoded = decode_chunked(body_bytes);
        if (!decoded) return fail(decoded.error());
        reply.body = detail::lossy_utf8(*decoded);
    } else {
        // Content-Length is not consulted: the body is whatever followed the header end.
        reply.body = detail::lossy_utf8(body_bytes);
    }
    return reply;
}

// The URL, headers and host are checked before the network is used. A reply with any status, 404
// or 500 included, is a success here; callers must look at the status themselves.
Result<HttpReply> http_request(std::string_view method, std::string_view url, const HttpHeaders& headers,
                               const std::optional<std::string>& body, std::chrono::nanoseconds timeout,
                               const HttpNetwork& network) {
    if (!fits_request_line(method) || !fits_request_line(url)) {
        return fail("the request line cannot hold blanks or control characters");
    }
    for (const auto& [name, value] : headers) {
        if (has_line_break(name) || has_line_break(value)) return fail("a header holds a line break");
    }
    constexpr std::string_view scheme = "http://";
    if (url.size() < scheme.size() || !url.starts_with(scheme)) {
        return fail(format("{}: only http:// to a loopback address is supported", url));
    }
    std::string_view rest = url.substr(scheme.size());
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);

    // The port follows the last colon, unless that colon is inside a bracketed IPv6
    // address ("[::1]" has no port and goes to port 80 like any other).
    std::size_t port_colon = authority.rfind(':');
    const std::size_t bracket_end = authority.rfind(']');
    // In "[::1]" the last colon is at 2 and the bracket at 4, so there is no port; in "[::1]:8080"
    // the colon is at 5, after the bracket, and starts one.
    if (port_colon != std::string_view::npos && bracket_end != std::string_view::npos && port_colon < bracket_end) {
        port_colon = std::string_view::npos;
    }
    std::string_view host = authority.substr(0, port_colon);
    while (!host.empty() && host.front() == '[')
        host.remove_prefix(1);
    while (!host.empty() && host.back() == ']')
        host.remove_suffix(1);
    const std::string host_refused =
        format("{}: the host must be a loopback address (127.0.0.1, ::1 or localhost)", url);
    // Refusing here means that a foreign name is not even looked up; the second check, after
    // resolving, covers what "localhost" turned out to be.
    if (!is_loopback_host(host)) return fail(host_refused);

    // This one text is split for the resolver, shown in errors and sent as the Host header, so
    // Host carries ":80" even when the URL named no port.
    const std::string address =
        port_colon != std::string_view::npos ? std::string(authority) : std::string(authority) + ":80";
    auto parts = split_address(address);
    if (!parts) return fail(format("{}: invalid port value", address));
    Result<std::vector<os::SocketAddress>> resolved = network.resolve(parts->first, parts->second);
    if (!resolved) return fail(format("{}: {}", address, resolved.error().message));
    if (resolved->empty()) return fail(format("{}: no address", address));
    // A name that resolves off this machine is refused like any other host.
    if (!resolved->front().is_loopback()) return fail(host_refused);

    Result<std::unique_ptr<HttpConnection>> connection = network.connect(resolved->front(), timeout);
    if (!connection) return fail(format("cannot reach {}: {}", address, connection.error().message));
    HttpConnection& open = **connection;
    // The same timeout goes to connecting, reading and writing; no deadline for the request as a
    // whole is kept here.
    if (auto s = open.set_read_timeout(timeout); !s) return fail(s.error());
    if (auto s = open.set_write_timeout(timeout); !s) return fail(s.error());
    if (auto s = open.write_all(request_text(method, path, address, headers, body)); !s) {
        return fail(format("write: {}", s.error().message));
    }
    Result<std::string> reply = read_reply(open);
    // Drops the connection before the reply is parsed. The reference "open" dangles from here on.
    connection->reset();
    if (!reply) return fail(reply.error());
    return parse_http_reply(*reply);
}

}  // namespace qv::agents
