// Sockets on POSIX: descriptors close-on-exec, calls retried after EINTR, writes that never
// raise SIGPIPE; listeners non-blocking, so a connection given up before accept never hangs it;
// loopback connects bounded by a time-out; the peer's process from SO_PEERCRED; host names
// through getaddrinfo.

#include "qv-os/socket.h"

#include "qv-os/error.h"
#include "socket_address.h"
#include "socket_detail.h"
#include "write_all.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::Result;
using qv::base::Status;
using qv::os::detail::local_address;
using qv::os::detail::loopback_address;
using qv::os::detail::OwnedSocket;

namespace qv::os {

namespace detail {

// The result is not looked at and the call is not repeated: Linux frees the number even when close
// is interrupted, and a second close could hit a descriptor opened since.
void close_socket(std::intptr_t socket) {
    ::close(static_cast<int>(socket));
}

void remove_stale_socket(const fs::path& path) {
    struct stat st;
    // bind fails with EADDRINUSE where the name exists already, so it is removed first. lstat
    // looks at a link itself: the link goes and its target stays. A directory is left, and bind
    // then reports it.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
}

// Three outcomes: a count, where 0 for a non-empty buffer means the peer has ended its side; an
// empty optional when nothing is waiting; an error. MSG_DONTWAIT holds for this one call, whatever
// the mode of the socket.
Result<std::optional<std::size_t>> read_now(std::intptr_t socket, std::span<char> buffer) {
    for (;;) {
        ssize_t n = ::recv(static_cast<int>(socket), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n >= 0) return std::optional<std::size_t>(static_cast<std::size_t>(n));
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<std::size_t>();
        if (errno != EINTR) return fail(last_os_error());
    }
}

// Linux reports twice the size asked for with setsockopt, as it counts its own bookkeeping in the
// buffer.
std::optional<int> send_buffer_size(std::intptr_t socket) {
    int size = 0;
    socklen_t size_size = sizeof size;
    if (::getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_SNDBUF, &size, &size_size) != 0) return std::nullopt;
    return size;
}

// May take only the front part of bytes, or 0 when the send buffer is full; the caller keeps the
// rest and tries again later.
Result<std::size_t> write_now(std::intptr_t socket, std::string_view bytes) {
    for (;;) {
        ssize_t n = ::send(static_cast<int>(socket), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
        if (errno != EINTR) return fail(last_os_error());
    }
}

Result<std::size_t> poll_sockets(std::span<SocketWatch> watches, std::chrono::nanoseconds timeout) {
    std::vector<pollfd> entries(watches.size());
    for (std::size_t i = 0; i < watches.size(); ++i) {
        short events = watches[i].for_writing ? POLLOUT : POLLIN;
        entries[i] = pollfd{static_cast<int>(watches[i].socket), events, 0};
    }
    // Rounded up, so that 0.2 ms left waits 1 ms; rounded down it would be 0, and a caller that
    // loops would spin. A negative time-out becomes 0, a look without waiting.
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    int wait_ms = millis <= 0 ? 0 : static_cast<int>(millis > 0x7FFFFFFF ? 0x7FFFFFFF : millis);
    int n = ::poll(entries.data(), entries.size(), wait_ms);
    // A signal is no error here: every watch is then marked not ready and the result is 0, just as
    // when the time ran out. The caller must be ready to call again.
    if (n < 0 && errno != EINTR) return fail(last_os_error());
    std::size_t ready = 0;
    for (std::size_t i = 0; i < watches.size(); ++i) {
        // Any event counts, also POLLERR and POLLHUP, which poll reports unasked; the next read or
        // write then gets the error or the end. The n > 0 test keeps entries from counting after
        // an interrupted poll.
        watches[i].ready = n > 0 && entries[i].revents != 0;
        if (watches[i].ready) ++ready;
    }
    return ready;
}

Result<std::array<std::intptr_t, 2>> socket_pair() {
    int fds[2];
    // Both ends are non-blocking and can send and receive. The caller owns the two descriptors and
    // has to close them.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return fail(last_os_error());
    return std::array<std::intptr_t, 2>{fds[0], fds[1]};
}

void write_byte_now(std::intptr_t socket) {
    char byte = 0;
    // Only EINTR repeats the send. With a full buffer or a peer that has gone the byte is dropped
    // silently, so this neither waits nor reports.
    while (::send(static_cast<int>(socket), &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

}  // namespace detail

namespace {

int fd_of(std::intptr_t socket) {
    return static_cast<int>(socket);
}

// Waits until fd is ready for events; false when the time ran out. No time-out: forever.
Result<bool> wait_for(int fd, short events, std::optional<std::chrono::nanoseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    // Fixed once before the loop, so that a wait interrupted by signals goes on with the time left
    // instead of starting over.
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    for (;;) {
        int wait_ms = -1;
        if (timeout) {
            // 1.5 ms left gives 2, so the last fraction does not spin with a wait of 0. The cap is
            // the largest int, about 24.8 days; a longer time-out goes round the loop again,
            // because the deadline is checked after poll returns 0.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            wait_ms = left <= 0 ? 0 : static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left);
        }
        pollfd entry{fd, events, 0};
        int n = ::poll(&entry, 1, wait_ms);
        // Ready may also mean an error or a hang-up on the descriptor; the caller learns which
        // from its next call on it.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return fail(last_os_error());
        if (n == 0 && timeout && Clock::now() >= deadline) return false;
    }
}

Status set_timeout(int fd, int option, std::chrono::nanoseconds timeout) {
    Result<std::uint32_t> millis = detail::timeout_millis(timeout);
    if (!millis) return fail(millis.error());
    timeval tv{};
    // 2500 ms becomes 2 s and 500000 µs. tv_usec must stay below a million, hence the split. To
    // the kernel, a timeval of zero means no limit.
    tv.tv_sec = static_cast<time_t>(*millis / 1000);
    tv.tv_usec = static_cast<suseconds_t>((*millis % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return fail(last_os_error());
    return {};
}

Status set_blocking(int fd, bool blocking) {
    // The present flags are read first, as F_SETFL replaces the whole set and the others would be
    // lost.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return fail(last_os_error());
    flags = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (::fcntl(fd, F_SETFL, flags) != 0) return fail(last_os_error());
    return {};
}

// The outcome of a connect that is under way (non-blocking, or interrupted by a signal).
Result<bool> finish_connect(int fd, std::optional<std::chrono::nanoseconds> timeout) {
    Result<bool> ready = wait_for(fd, POLLOUT, timeout);
    if (!ready || !*ready) return ready;
    // The socket turns writable when the connect has ended, well or badly, so SO_ERROR has to tell
    // which. False comes back only when a time-out was given and ran out.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return fail(last_os_error());
    if (error != 0) return fail(os_error(error));
    return true;
}

// Nothing at the path at all, not even a dangling link.
bool nothing_at(const fs::path& path) {
    struct stat st;
    // ENOTDIR means that a part of the path is no directory, so nothing can be there. Other
    // failures, such as a directory that may not be searched, do not prove absence and give false.
    return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

Status Stream::set_read_timeout(std::chrono::nanoseconds timeout) {
    return set_timeout(fd_of(socket_), SO_RCVTIMEO, timeout);
}

Status Stream::set_write_timeout(std::chrono::nanoseconds timeout) {
    return set_timeout(fd_of(socket_), SO_SNDTIMEO, timeout);
}

// 0 for a non-empty buffer means the peer has ended its side. When the time set by
// set_read_timeout runs out, recv fails with EAGAIN, which is returned as an error.
Result<std::size_t> Stream::read(std::span<char> buffer) {
    for (;;) {
        ssize_t n = ::recv(fd_of(socket_), buffer.data(), buffer.size(), 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return fail(last_os_error());
    }
}

Status Stream::write_all(std::string_view bytes) {
    // MSG_NOSIGNAL: a peer that has gone is an error here, not SIGPIPE.
    return detail::write_all_with(bytes, [this](const char* data, std::size_t size) {
        return ::send(fd_of(socket_), data, size, MSG_NOSIGNAL);
    });
}

Status Stream::shutdown_write() {
    // The peer reads the end after the bytes already sent, while reading here goes on. This acts
    // on the connection itself, so copies made by duplicate_socket can no longer send either.
    if (::shutdown(fd_of(socket_), SHUT_WR) != 0) return fail(last_os_error());
    return {};
}

Result<std::intptr_t> detail::duplicate_socket(std::intptr_t socket) {
    // Both descriptors share one socket: its mode, options and time-outs are common to them, and
    // the connection closes only with the last copy.
    int fd = ::fcntl(fd_of(socket), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return fail(last_os_error());
    return fd;
}

std::expected<LocalStream, ConnectError> LocalStream::connect(const fs::path& path) {
    // Tells "nobody is listening" from other failures. A code of 0 stands for an error without a
    // usable errno, such as a path that makes no address; then only the look at the path decides.
    auto refuse = [&](qv::base::Error error, int code) {
        bool nobody = code == ENOENT || code == ECONNREFUSED || nothing_at(path);
        return std::unexpected(ConnectError{nobody, std::move(error)});
    };
    Result<sockaddr_un> address = local_address(path);
    if (!address) return refuse(address.error(), 0);
    OwnedSocket fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        // Kept at once, since later calls may change errno, and the code is needed for both the
        // message and the flag.
        int code = errno;
        return refuse(os_error(code), code);
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        int code = errno;
        if (code != EINTR) return refuse(os_error(code), code);
        // Interrupted: the connection goes on being made; wait for its outcome.
        Result<bool> done = finish_connect(fd.get(), std::nullopt);
        if (!done) return refuse(done.error(), 0);
    }
    return LocalStream(fd.release());
}

bool peer_pid_unsupported(int code) {
    // These codes mean that the socket does not know the option, as opposed to a query that failed
    // for another reason.
    return code == EOPNOTSUPP || code == ENOPROTOOPT;
}

std::expected<std::uint32_t, PeerPidError> LocalStream::peer_pid() const {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The kernel recorded these credentials when the connection was set up. They name the process
    // of that moment, which may have ended or handed its socket on since.
    if (::getsockopt(fd_of(socket_), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        const int code = errno;
        return std::unexpected(PeerPidError{peer_pid_unsupported(code), os_error(code)});
    }
    return static_cast<std::uint32_t>(credentials.pid);
}

namespace {

// A TCP connection to the address, waiting at most timeout for it.
Result<std::intptr_t> connect_within(const sockaddr* address, socklen_t size,
                                     std::chrono::nanoseconds timeout) {
    if (timeout <= std::chrono::nanoseconds::zero()) return fail("cannot set a 0 duration timeout");
    // Non-blocking, so that connect returns at once with EINPROGRESS and poll can bound the wait;
    // a blocking connect would keep to the kernel's own, much longer limit.
    OwnedSocket fd(::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return fail(last_os_error());
    if (::connect(fd.get(), address, size) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return fail(last_os_error());
        Result<bool> done = finish_connect(fd.get(), timeout);
        if (!done) return fail(done.error());
        if (!*done) return fail("connection timed out");
    }
    // Back to blocking for the stream: its read takes EAGAIN for an error, and the time-outs set
    // with setsockopt bound only blocking calls.
    if (Status s = set_blocking(fd.get(), true); !s) return fail(s.error());
    return fd.release();
}

}  // namespace

Result<TcpStream> TcpStream::connect_loopback(std::uint16_t port, std::chrono::nanoseconds timeout) {
    sockaddr_in address = loopback_address(port);
    Result<std::intptr_t> fd =
        connect_within(reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout);
    if (!fd) return fail(fd.error());
    return TcpStream(*fd);
}

Result<TcpStream> TcpStream::connect_loopback(const SocketAddress& address,
                                              std::chrono::nanoseconds timeout) {
    // Checked before a socket is made, so no attempt ever leaves for another machine.
    if (!address.is_loopback()) return fail(address.to_string() + " is not a loopback address");
    sockaddr_storage storage = detail::system_address(address);
    Result<std::intptr_t> fd =
        connect_within(reinterpret_cast<const sockaddr*>(&storage),
                       static_cast<socklen_t>(detail::system_address_size(address)), timeout);
    if (!fd) return fail(fd.error());
    return TcpStream(*fd);
}

Result<std::vector<SocketAddress>> resolve_host(std::string_view host, std::uint16_t port) {
    std::string name(host);
    // c_str() ends at the first NUL, so "a\0b" would be looked up as "a", a different host.
    if (name.find('\0') != std::string::npos)
        return fail("failed to look up address information: the host holds a NUL byte");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type, as otherwise getaddrinfo lists the same address once for each type.
    // AF_UNSPEC lets both IPv4 and IPv6 addresses in.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM says that the reason is in errno; the other codes have their text in
        // gai_strerror.
        std::string why = rc == EAI_SYSTEM ? os_error_text(errno) : ::gai_strerror(rc);
        return fail("failed to look up address information: " + why);
    }
    // The list belongs to getaddrinfo, so the addresses are taken out before it is freed. No
    // service was asked for, so the port is passed separately.
    std::vector<SocketAddress> out = detail::collect_addresses(found, port);
    ::freeaddrinfo(found);
    return out;
}

Result<std::optional<std::intptr_t>> Listener::accept_socket(
    std::optional<std::chrono::nanoseconds> timeout) {
    // The listening socket is non-blocking, so that a connection given up between the
    // wait and the accept never leaves accept hanging.
    // No time at all: one try, without asking first.
    const bool at_once = timeout && *timeout <= std::chrono::nanoseconds::zero();
    for (;;) {
        // False means "do not wait again", not "do not try": accept still runs once, so a
        // connection that came just as the time ran out is taken.
        Result<bool> ready = at_once ? Result<bool>(false) : wait_for(fd_of(socket_), POLLIN, timeout);
        if (!ready) return fail(ready.error());
        // On Linux the accepted socket does not inherit O_NONBLOCK from the listener. It is
        // blocking, as Stream::read needs.
        int fd = ::accept4(fd_of(socket_), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return std::optional<std::intptr_t>(fd);
        int code = errno;
        // Here there is nothing to take, or the connection was given up before accept
        // (ECONNABORTED). The listener itself is still good, so these lead to another wait, or to
        // an empty result after the last try.
        bool again = code == EAGAIN || code == EWOULDBLOCK || code == EINTR || code == ECONNABORTED;
        if (!again) return fail(os_error(code));
        if (!*ready) return std::optional<std::intptr_t>();
    }
}

namespace {

// Gives a non-blocking listening socket, which accept_socket relies on. The option has to be set
// before bind to have an effect on it; its own failure is passed over, as bind reports an address
// it cannot have.
Result<std::intptr_t> listen_on(int domain, const sockaddr* address, socklen_t size) {
    OwnedSocket fd(::socket(domain, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return fail(last_os_error());
    if (domain == AF_INET) {
        // Lets a restarted program bind its port again while old connections linger.
        int on = 1;
        ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (::bind(fd.get(), address, size) != 0) return fail(last_os_error());
    if (::listen(fd.get(), detail::listen_backlog) != 0) return fail(last_os_error());
    return fd.release();
}

}  // namespace

Result<LocalListener> LocalListener::bind(const fs::path& path) {
    Result<sockaddr_un> address = local_address(path);
    if (!address) return fail(address.error());
    // Only after the address was made: a path that cannot name a socket fails above and loses
    // nothing.
    detail::remove_stale_socket(path);
    Result<std::intptr_t> fd =
        listen_on(AF_UNIX, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    if (!fd) return fail(fd.error());
    return LocalListener(*fd, path);
}

Result<TcpListener> TcpListener::bind_loopback(std::uint16_t port) {
    sockaddr_in address = loopback_address(port);
    Result<std::intptr_t> fd =
        listen_on(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (!fd) return fail(fd.error());
    TcpListener listener(*fd);
    // Port 0 lets the kernel choose, so the real port is asked for rather than copied from the
    // argument. If that fails, the listener is returned all the same, with bound_ left as it was.
    if (Result<std::uint16_t> bound = listener.port()) listener.bound_ = SocketAddress::ipv4(127, 0, 0, 1, *bound);
    return listener;
}

Result<std::uint16_t> TcpListener::port() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd_of(socket_), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return fail(last_os_error());
    }
    // The kernel gives the port in network byte order: 8080 comes as the bytes 1F 90, which a
    // little-endian machine would read as 36895 without ntohs.
    return ntohs(address.sin_port);
}

}  // namespace qv::os
