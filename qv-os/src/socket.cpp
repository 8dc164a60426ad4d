// What both systems share of the sockets: time-outs rounded up to whole milliseconds, socket
// paths checked for NUL bytes and for the 107 bytes that fit, the share of one send without
// waiting, a Windows without local sockets told as such, and the moving, closing, cloning
// and accepting of streams and listeners.

#include "qv-os/socket.h"

#include "qv-base/format.h"
#include "qv-os/error.h"
#include "socket_detail.h"

#include <cstddef>
#include <optional>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::Result;

namespace qv::os {

namespace detail {

// Wraps raw socket numbers in objects that each own one socket and close it when destroyed.
// Accepting and cloning get a raw number from a lower call and wrap it at once, passing errors on
// unchanged. The TCP streams also carry the local address they were accepted on, and the helpers
// check or convert values before they reach the system calls.
Result<std::uint32_t> timeout_millis(std::chrono::nanoseconds timeout) {
    if (timeout <= std::chrono::nanoseconds::zero()) return fail("cannot set a 0 duration timeout");
    // Rounding up keeps a wait of 1 ns from becoming 0 ms; 1.2 ms becomes 2. Anything longer than
    // 32 bits can hold is cut to the largest value, not wrapped round to a short one.
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    return static_cast<std::uint32_t>(millis > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : millis);
}

// The limit counts bytes, not characters, so a path with accented letters reaches it sooner. A NUL
// is refused because the address would end there and name another path.
Result<std::string> local_address_bytes(const fs::path& path) {
    std::string bytes = path_text(path);
    if (bytes.find('\0') != std::string::npos) {
        return fail(qv::base::format("the socket path {} holds a NUL byte", bytes));
    }
    // sun_path is 108 bytes and needs its closing NUL.
    if (bytes.size() >= 108) {
        return fail(qv::base::format("the socket path {} is too long: {} bytes, at most 107 fit", bytes,
                                     bytes.size()));
    }
    return bytes;
}

// With a send buffer of 8192, a wish for 100000 bytes gives 8192 and a wish for 10 gives 10. An
// unknown, zero or negative buffer size falls back to the fixed share.
std::size_t send_share(std::size_t wanted, std::optional<int> send_buffer) {
    std::size_t share = send_buffer && *send_buffer > 0 ? static_cast<std::size_t>(*send_buffer) : send_share_unknown;
    return wanted < share ? wanted : share;
}

qv::base::Error local_socket_refused(int code, int no_family) {
    // Only the code for an unknown address family gets the longer explanation; other codes keep
    // their ordinary text.
    if (code != no_family) return os_error(code);
    return qv::base::Error(qv::base::format(
        "this version of Windows has no local sockets (AF_UNIX); Tolvane needs Windows 10 version 1803 or "
        "later (os error {})",
        code));
}

}  // namespace detail

// The source must give up its number, or both destructors would close the same socket.
Stream::Stream(Stream&& other) noexcept : socket_(other.socket_) {
    other.socket_ = no_socket;
}

Stream& Stream::operator=(Stream&& other) noexcept {
    // Without this check, assigning a stream to itself would close the socket it is meant to keep.
    if (this != &other) {
        close();
        socket_ = other.socket_;
        other.socket_ = no_socket;
    }
    return *this;
}

Stream::~Stream() {
    close();
}

void Stream::close() {
    if (socket_ != no_socket) detail::close_socket(socket_);
    // Makes a second close harmless. The system may reuse a closed number, so closing it again
    // could hit an unrelated socket.
    socket_ = no_socket;
}

Result<std::optional<std::size_t>> Stream::read_arrived(std::span<char> buffer) {
    return detail::read_now(socket_, buffer);
}

// The number returned has no owner yet; the caller must wrap it or close it.
Result<std::intptr_t> Stream::duplicate() const {
    return detail::duplicate_socket(socket_);
}

Result<LocalStream> LocalStream::try_clone() const {
    Result<std::intptr_t> socket = duplicate();
    if (!socket) return fail(socket.error());
    return LocalStream(*socket);
}

Result<TcpStream> TcpStream::try_clone() const {
    Result<std::intptr_t> socket = duplicate();
    if (!socket) return fail(socket.error());
    TcpStream clone(*socket);
    // The duplicate carries only the socket, so the address has to be copied by hand.
    clone.local_ = local_;
    return clone;
}

Listener::Listener(Listener&& other) noexcept : socket_(other.socket_) {
    other.socket_ = no_socket;
}

Listener& Listener::operator=(Listener&& other) noexcept {
    if (this != &other) {
        if (socket_ != no_socket) detail::close_socket(socket_);
        socket_ = other.socket_;
        other.socket_ = no_socket;
    }
    return *this;
}

Listener::~Listener() {
    if (socket_ != no_socket) detail::close_socket(socket_);
}

Result<LocalStream> LocalListener::accept() {
    Result<std::optional<std::intptr_t>> socket = accept_socket(std::nullopt);
    if (!socket) return fail(socket.error());
    // Without a timeout, success has to mean a socket is there: the inner optional is read
    // unchecked.
    return LocalStream(**socket);
}

Result<std::optional<LocalStream>> LocalListener::accept_within(std::chrono::nanoseconds timeout) {
    Result<std::optional<std::intptr_t>> socket = accept_socket(timeout);
    if (!socket) return fail(socket.error());
    // Time running out is not an error but a success with no stream in it.
    if (!*socket) return std::optional<LocalStream>();
    return std::optional<LocalStream>(LocalStream(**socket));
}

Result<LocalListener> LocalListener::try_clone() const {
    Result<std::intptr_t> socket = detail::duplicate_socket(socket_);
    if (!socket) return fail(socket.error());
    return LocalListener(*socket, path_);
}

// Takes over the raw socket: the stream returned closes it.
TcpStream TcpListener::accepted(std::intptr_t socket) const {
    TcpStream stream(socket);
    // A listener bound to one address accepts connections made to that address alone.
    stream.local_ = bound_;
    return stream;
}

Result<TcpStream> TcpListener::accept() {
    Result<std::optional<std::intptr_t>> socket = accept_socket(std::nullopt);
    if (!socket) return fail(socket.error());
    return accepted(**socket);
}

Result<std::optional<TcpStream>> TcpListener::accept_within(std::chrono::nanoseconds timeout) {
    Result<std::optional<std::intptr_t>> socket = accept_socket(timeout);
    if (!socket) return fail(socket.error());
    if (!*socket) return std::optional<TcpStream>();
    return std::optional<TcpStream>(accepted(**socket));
}

}  // namespace qv::os

namespace qv::os::detail {

// Lends the number without giving up ownership; it is valid only while the stream stays open and
// must not be closed by the borrower.
std::intptr_t SocketOf::get(const Stream& stream) {
    return stream.socket_;
}

std::intptr_t SocketOf::get(const Listener& listener) {
    return listener.socket_;
}

// Waits on the listener, the second socket or both, but reports only on the listener. False
// therefore means either that time ran out or that just the other socket became ready.
qv::base::Result<bool> poll_listener(std::intptr_t listener, std::intptr_t also, bool listening,
                                     std::chrono::nanoseconds timeout) {
    std::array<SocketWatch, 2> watches{SocketWatch{listener}, SocketWatch{also}};
    std::span<SocketWatch> watched(watches);
    if (!listening) watched = watched.subspan(1);
    // A negative second socket is left out. The span still points into the array, so the ready
    // marks land there: with both sockets it covers two entries, and with listening off only the
    // second.
    if (also < 0) watched = watched.first(watched.size() - 1);
    qv::base::Result<std::size_t> ready = poll_sockets(watched, timeout);
    if (!ready) return qv::base::fail(ready.error());
    return listening && watches[0].ready;
}

}  // namespace qv::os::detail
