// Sockets on Windows: Winsock started once per process, sockets made without inheritance,
// local sockets over AF_UNIX with the peer's process from SIO_AF_UNIX_GETPEERPID; listeners
// non-blocking while accepted connections block; a TCP port held exclusively; waits by select,
// where a failed connect shows in the exception set.

#include "qv-os/socket.h"

#include "qv-base/utf.h"
#include "qv-os/error.h"
#include "socket_address.h"
#include "socket_detail.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <windows.h>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::Result;
using qv::base::Status;
using qv::os::detail::local_address;
using qv::os::detail::loopback_address;
using qv::os::detail::OwnedSocket;

namespace qv::os {

namespace detail {

void close_socket(std::intptr_t socket) {
    ::closesocket(static_cast<SOCKET>(socket));
}

// A socket file is a reparse point of its own kind; the plain file calls handle it.
void remove_stale_socket(const fs::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    // A folder is left alone. The outcome of the delete is not looked at: if the file stays, the
    // bind that follows in LocalListener::bind fails and reports it.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileW(path.c_str());
    }
}

// Asks with a zero wait first, so recv on a blocking socket has something to return at once. None
// means nothing has arrived yet; 0 bytes means the peer has finished sending.
Result<std::optional<std::size_t>> read_now(std::intptr_t socket, std::span<char> buffer) {
    SocketWatch watch{socket};
    Result<std::size_t> ready = poll_sockets(std::span<SocketWatch>(&watch, 1), std::chrono::nanoseconds::zero());
    if (!ready) return fail(ready.error());
    if (*ready == 0) return std::optional<std::size_t>();
    int size = static_cast<int>(std::min<std::size_t>(buffer.size(), 0x7FFFFFFF));
    int n = ::recv(static_cast<SOCKET>(socket), buffer.data(), size, 0);
    if (n == SOCKET_ERROR) return fail(os_error(WSAGetLastError()));
    return std::optional<std::size_t>(static_cast<std::size_t>(n));
}

Result<std::size_t> poll_sockets(std::span<SocketWatch> watches, std::chrono::nanoseconds timeout) {
    std::vector<WSAPOLLFD> entries(watches.size());
    for (std::size_t i = 0; i < watches.size(); ++i) {
        SHORT events = watches[i].for_writing ? POLLWRNORM : POLLRDNORM;
        entries[i] = WSAPOLLFD{static_cast<SOCKET>(watches[i].socket), events, 0};
    }
    // Rounded up, so that a wait of 1 ns becomes 1 ms and not a busy poll of 0; a negative
    // time-out, which WSAPoll would take as forever, becomes 0.
    auto millis = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    INT wait_ms = millis <= 0 ? 0 : static_cast<INT>(millis > 0x7FFFFFFF ? 0x7FFFFFFF : millis);
    int n = ::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), wait_ms);
    // An interrupted wait is not an error: n is negative then, the loop below clears the ready
    // flags and the caller sees 0 ready.
    if (n == SOCKET_ERROR && WSAGetLastError() != WSAEINTR) return fail(os_error(WSAGetLastError()));
    std::size_t ready = 0;
    for (std::size_t i = 0; i < watches.size(); ++i) {
        // revents also reports errors and hang-ups that were not asked for; those count as ready,
        // so that the next read or write brings them to light.
        watches[i].ready = n > 0 && entries[i].revents != 0;
        if (watches[i].ready) ++ready;
    }
    return ready;
}

}  // namespace detail

namespace {

SOCKET sock_of(std::intptr_t socket) {
    return static_cast<SOCKET>(socket);
}

std::intptr_t handle_of(SOCKET socket) {
    return static_cast<std::intptr_t>(socket);
}

qv::base::Error last_socket_error() {
    return os_error(WSAGetLastError());
}

// The socket library, started once for the whole process and never stopped.
Status start_sockets() {
    // call_once makes later callers wait for a start in progress, and outcome keeps its result, so
    // a failed start is reported to each of them and not tried again.
    static std::once_flag once;
    static int outcome = 0;
    std::call_once(once, [] {
        WSADATA data;
        // WSAStartup returns its error itself; WSAGetLastError cannot be asked before it has
        // succeeded.
        outcome = WSAStartup(MAKEWORD(2, 2), &data);
    });
    if (outcome != 0) return fail(os_error(outcome));
    return {};
}

// Created without inheritance, so that no child process ever holds a connection. A Windows
// without local sockets says so in the error of an AF_UNIX one.
Result<SOCKET> new_socket(int family) {
    if (Status s = start_sockets(); !s) return fail(s.error());
    // Overlapped, which WSASocketW does not assume by itself: the send and receive time-outs set
    // by set_timeout depend on it.
    SOCKET socket =
        WSASocketW(family, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        if (family == AF_UNIX) return fail(detail::local_socket_refused(WSAGetLastError(), WSAEAFNOSUPPORT));
        return fail(last_socket_error());
    }
    return socket;
}

Status set_blocking(SOCKET socket, bool blocking) {
    u_long nonblocking = blocking ? 0 : 1;
    if (::ioctlsocket(socket, FIONBIO, &nonblocking) != 0) return fail(last_socket_error());
    return {};
}

enum class Wait { read, write };

// Waits until the socket is ready; false when the time ran out. No time-out: forever.
// A connect that failed shows as ready too (in the exception set), with SO_ERROR set.
Result<bool> wait_for(SOCKET socket, Wait what, std::optional<std::chrono::nanoseconds> timeout) {
    using Clock = std::chrono::steady_clock;
    // Fixed once, so rounds repeated after an interruption share one time-out instead of starting
    // it afresh.
    const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
    for (;;) {
        // select overwrites the sets with its answer, so they are built again for each round.
        fd_set ready;
        fd_set failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(socket, &ready);
        FD_SET(socket, &failed);
        timeval tv{};
        timeval* limit = nullptr;
        if (timeout) {
            // Rounded up to whole microseconds, so the last fraction is slept through rather than
            // spun on with a zero wait. 2.5 s left gives tv_sec 2 and tv_usec 500000; the seconds
            // are capped because long has 32 bits here.
            auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now()).count();
            if (left < 0) left = 0;
            tv.tv_sec = static_cast<long>(left / 1000000 > 0x7FFFFFFF ? 0x7FFFFFFF : left / 1000000);
            tv.tv_usec = static_cast<long>(left % 1000000);
            limit = &tv;
        }
        int n = ::select(0, what == Wait::read ? &ready : nullptr, what == Wait::write ? &ready : nullptr,
                         &failed, limit);
        if (n > 0) return true;
        if (n == SOCKET_ERROR && WSAGetLastError() != WSAEINTR) return fail(last_socket_error());
        if (n == 0 && timeout && Clock::now() >= deadline) return false;
    }
}

Status set_timeout(SOCKET socket, int option, std::chrono::nanoseconds timeout) {
    Result<std::uint32_t> millis = detail::timeout_millis(timeout);
    if (!millis) return fail(millis.error());
    DWORD value = *millis;
    if (::setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
        return fail(last_socket_error());
    }
    return {};
}

// Nothing at the path: the system finds no file or folder there.
bool nothing_at(const fs::path& path) {
    // Both tests are needed: a path that may not be looked at has no attributes either, but fails
    // with another code, and must not pass for empty.
    return GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES && is_not_found(last_os_error_code());
}

Result<SOCKET> listen_on(int family, const sockaddr* address, int size) {
    Result<SOCKET> created = new_socket(family);
    if (!created) return fail(created.error());
    // Closes the socket on each early return; release at the end hands it to the caller.
    OwnedSocket owned(handle_of(*created));
    SOCKET socket = *created;
    if (family == AF_INET) {
        // Nobody else may bind the port, not even with SO_REUSEADDR, while it is ours.
        BOOL on = TRUE;
        ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    }
    // The exclusive option has to be set before this to take effect.
    if (::bind(socket, address, size) != 0) return fail(last_socket_error());
    if (::listen(socket, detail::listen_backlog) != 0) return fail(last_socket_error());
    // Non-blocking, so that a connection given up between the wait and the accept never
    // leaves accept hanging.
    if (Status s = set_blocking(socket, false); !s) return fail(s.error());
    return sock_of(owned.release());
}

}  // namespace

Status Stream::set_read_timeout(std::chrono::nanoseconds timeout) {
    return set_timeout(sock_of(socket_), SO_RCVTIMEO, timeout);
}

Status Stream::set_write_timeout(std::chrono::nanoseconds timeout) {
    return set_timeout(sock_of(socket_), SO_SNDTIMEO, timeout);
}

// Waits for at least one byte, within the read time-out if one is set. 0 means the peer has
// finished sending, or that the buffer is empty; a buffer beyond the range of int is filled in
// part.
Result<std::size_t> Stream::read(std::span<char> buffer) {
    int size = static_cast<int>(buffer.size() > 0x7FFFFFFF ? 0x7FFFFFFF : buffer.size());
    for (;;) {
        int n = ::recv(sock_of(socket_), buffer.data(), size, 0);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (WSAGetLastError() != WSAEINTR) return fail(last_socket_error());
    }
}

// Ends one direction: the peer reads an end of stream, while this side can still read its reply.
Status Stream::shutdown_write() {
    if (::shutdown(sock_of(socket_), SD_SEND) != 0) return fail(last_socket_error());
    return {};
}

// send may take a part, so the rest is sent in further rounds. After a failure the peer may
// already have received the beginning, and how much is not told.
Status Stream::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        int size = static_cast<int>(bytes.size() > (1u << 30) ? (1u << 30) : bytes.size());
        int n = ::send(sock_of(socket_), bytes.data(), size, 0);
        if (n == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEINTR) continue;
            return fail(last_socket_error());
        }
        // Without this a send that takes nothing would repeat for ever.
        if (n == 0) return fail("failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Gives a second descriptor of the same connection, not a new connection: it lives until both are
// closed, and socket options are shared between them.
Result<std::intptr_t> detail::duplicate_socket(std::intptr_t socket) {
    WSAPROTOCOL_INFOW info;
    if (WSADuplicateSocketW(sock_of(socket), GetCurrentProcessId(), &info) != 0)
        return fail(last_socket_error());
    SOCKET copy = WSASocketW(info.iAddressFamily, info.iSocketType, info.iProtocol, &info, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (copy == INVALID_SOCKET) return fail(last_socket_error());
    return handle_of(copy);
}

std::expected<LocalStream, ConnectError> LocalStream::connect(const fs::path& path) {
    auto refuse = [&](int code) {
        // Three signs that nobody listens: a socket file left behind refuses, a missing path is
        // not found, and a connect that fails with some other code is settled by looking at the
        // path. The code came in as an argument, since that look can replace the thread's last
        // error.
        bool nobody = code == WSAECONNREFUSED || is_not_found(code) || nothing_at(path);
        return std::unexpected(ConnectError{nobody, os_error(code)});
    };
    Result<sockaddr_un> address = local_address(path);
    if (!address) return std::unexpected(ConnectError{nothing_at(path), address.error()});
    Result<SOCKET> created = new_socket(AF_UNIX);
    if (!created) return std::unexpected(ConnectError{nothing_at(path), created.error()});
    OwnedSocket owned(handle_of(*created));
    SOCKET socket = *created;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return refuse(WSAGetLastError());
    }
    return LocalStream(owned.release());
}

bool peer_pid_unsupported(int code) {
    return code == WSAEOPNOTSUPP || code == WSAEINVAL;
}

std::expected<std::uint32_t, PeerPidError> LocalStream::peer_pid() const {
    ULONG pid = 0;
    DWORD returned = 0;
    if (WSAIoctl(sock_of(socket_), SIO_AF_UNIX_GETPEERPID, nullptr, 0, &pid, sizeof pid, &returned, nullptr,
                 nullptr) != 0) {
        const int code = WSAGetLastError();
        return std::unexpected(PeerPidError{peer_pid_unsupported(code), os_error(code)});
    }
    return static_cast<std::uint32_t>(pid);
}

namespace {

// A TCP connection to the address, waiting at most timeout for it.
Result<SOCKET> connect_within(const sockaddr* address, int size, std::chrono::nanoseconds timeout) {
    // Refused before a socket is made; wait_for would give up at once on such a time-out.
    if (timeout <= std::chrono::nanoseconds::zero()) return fail("cannot set a 0 duration timeout");
    Result<SOCKET> created = new_socket(address->sa_family);
    if (!created) return fail(created.error());
    OwnedSocket owned(handle_of(*created));
    SOCKET socket = *created;
    // Non-blocking for the connect, which otherwise would wait for as long as the system likes;
    // now it returns WSAEWOULDBLOCK and wait_for keeps the time.
    if (Status s = set_blocking(socket, false); !s) return fail(s.error());
    if (::connect(socket, address, size) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return fail(last_socket_error());
        Result<bool> ready = wait_for(socket, Wait::write, timeout);
        if (!ready) return fail(ready.error());
        if (!*ready) return fail("connection timed out");
        int error = 0;
        int error_size = sizeof error;
        // Ready means decided, not connected: a refused connection ends the wait too, and SO_ERROR
        // holds the verdict, 0 for success.
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &error_size) != 0) {
            return fail(last_socket_error());
        }
        if (error != 0) return fail(os_error(error));
    }
    // Stream's read and write_all expect a blocking socket and would report WSAEWOULDBLOCK as a
    // failure.
    if (Status s = set_blocking(socket, true); !s) return fail(s.error());
    return sock_of(owned.release());
}

}  // namespace

Result<TcpStream> TcpStream::connect_loopback(std::uint16_t port, std::chrono::nanoseconds timeout) {
    sockaddr_in address = loopback_address(port);
    Result<SOCKET> socket =
        connect_within(reinterpret_cast<const sockaddr*>(&address), sizeof address, timeout);
    if (!socket) return fail(socket.error());
    return TcpStream(handle_of(*socket));
}

Result<TcpStream> TcpStream::connect_loopback(const SocketAddress& address,
                                              std::chrono::nanoseconds timeout) {
    // Checked before anything is opened, so no connection to another machine is tried.
    if (!address.is_loopback()) return fail(address.to_string() + " is not a loopback address");
    sockaddr_storage storage = detail::system_address(address);
    Result<SOCKET> socket = connect_within(reinterpret_cast<const sockaddr*>(&storage),
                                           detail::system_address_size(address), timeout);
    if (!socket) return fail(socket.error());
    return TcpStream(handle_of(*socket));
}

Result<std::vector<SocketAddress>> resolve_host(std::string_view host, std::uint16_t port) {
    // No socket has been made yet on this path, so the library must be started here before the
    // lookup.
    if (Status s = start_sockets(); !s) return fail(s.error());
    Result<std::u16string> wide = qv::base::utf8_to_utf16(host);
    // A NUL inside is refused because the lookup stops at the first one: a host of a, NUL, b would
    // be looked up as a.
    if (!wide || wide->find(u'\0') != std::u16string::npos) {
        return fail("failed to look up address information: the host is not valid text");
    }
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    int rc = GetAddrInfoW(reinterpret_cast<const wchar_t*>(wide->c_str()), nullptr, &hints, &found);
    if (rc != 0) return fail("failed to look up address information: " + os_error_text(rc));
    std::vector<SocketAddress> out = detail::collect_addresses(found, port);
    FreeAddrInfoW(found);
    return out;
}

Result<std::optional<std::intptr_t>> Listener::accept_socket(
    std::optional<std::chrono::nanoseconds> timeout) {
    // No time at all: one try, without asking first.
    const bool at_once = timeout && *timeout <= std::chrono::nanoseconds::zero();
    for (;;) {
        // The zero time-out stands in as not ready, so one accept is tried and, if it finds
        // nobody, the loop ends below. A wait that ran out takes the same way and also gets its
        // one try.
        Result<bool> ready = at_once ? Result<bool>(false) : wait_for(sock_of(socket_), Wait::read, timeout);
        if (!ready) return fail(ready.error());
        SOCKET accepted = ::accept(sock_of(socket_), nullptr, nullptr);
        if (accepted != INVALID_SOCKET) {
            OwnedSocket guard(handle_of(accepted));
            // An accepted socket takes the listener's non-blocking mode; connections block.
            if (Status s = set_blocking(accepted, true); !s) return fail(s.error());
            // Accepted sockets do not come from new_socket, so inheritance by child processes is
            // switched off here.
            SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
            return std::optional<std::intptr_t>(guard.release());
        }
        int code = WSAGetLastError();
        // These three say that there is no connection to take now or that the one waiting has
        // gone; after a ready wait the loop waits again.
        if (code != WSAEWOULDBLOCK && code != WSAEINTR && code != WSAECONNRESET) return fail(os_error(code));
        if (!*ready) return std::optional<std::intptr_t>();
    }
}

Result<LocalListener> LocalListener::bind(const fs::path& path) {
    Result<sockaddr_un> address = local_address(path);
    if (!address) return fail(address.error());
    // A socket file left by an earlier listener would make bind fail with the address in use.
    detail::remove_stale_socket(path);
    Result<SOCKET> socket = listen_on(AF_UNIX, reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    if (!socket) return fail(socket.error());
    return LocalListener(handle_of(*socket), path);
}

Result<TcpListener> TcpListener::bind_loopback(std::uint16_t port) {
    sockaddr_in address = loopback_address(port);
    Result<SOCKET> socket = listen_on(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (!socket) return fail(socket.error());
    TcpListener listener(handle_of(*socket));
    // With port 0 the system picks a free one, so the address is built from what port() reads
    // back. If that fails, the listener is still returned and bound_ keeps its initial value.
    if (Result<std::uint16_t> bound = listener.port()) listener.bound_ = SocketAddress::ipv4(127, 0, 0, 1, *bound);
    return listener;
}

Result<std::uint16_t> TcpListener::port() const {
    sockaddr_in address{};
    int size = sizeof address;
    if (::getsockname(sock_of(socket_), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return fail(last_socket_error());
    }
    // The field is in network order: port 8080 is stored as bytes 1F 90, which reads as 36895 on a
    // little-endian machine until ntohs turns it round.
    return ntohs(address.sin_port);
}

namespace detail {

// No socketpair here: a loopback TCP connection to a listener of its own, closed at once.
// Somebody else could connect to its port in the moment between: the accepted end must be
// the one that connected.
Result<std::array<std::intptr_t, 2>> socket_pair() {
    sockaddr_in address = loopback_address(0);
    Result<SOCKET> listening = listen_on(AF_INET, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (!listening) return fail(listening.error());
    OwnedSocket listener(handle_of(*listening));
    // Port 0 let the system choose; this fills in the real port for the connect.
    int size = sizeof address;
    if (::getsockname(*listening, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return fail(last_socket_error());
    }
    Result<SOCKET> connecting = new_socket(AF_INET);
    if (!connecting) return fail(connecting.error());
    OwnedSocket writer(handle_of(*connecting));
    // Finishes before the accept below, in the same thread, because the system completes
    // connections into the listener's backlog.
    if (::connect(*connecting, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return fail(last_socket_error());
    }
    Result<bool> ready = wait_for(*listening, Wait::read, std::chrono::seconds(1));
    if (!ready) return fail(ready.error());
    // The listener is non-blocking, so if the second runs out, accept fails with WSAEWOULDBLOCK
    // rather than hanging.
    SOCKET accepted = ::accept(*listening, nullptr, nullptr);
    if (accepted == INVALID_SOCKET) return fail(last_socket_error());
    OwnedSocket reader(handle_of(accepted));
    sockaddr_in mine{};
    sockaddr_in theirs{};
    int mine_size = sizeof mine;
    int theirs_size = sizeof theirs;
    if (::getsockname(*connecting, reinterpret_cast<sockaddr*>(&mine), &mine_size) != 0 ||
        ::getpeername(accepted, reinterpret_cast<sockaddr*>(&theirs), &theirs_size) != 0) {
        return fail(last_socket_error());
    }
    // If the writer's own end has port 50001, the accepted socket must name that same port, and
    // the same address, as its peer.
    if (mine.sin_port != theirs.sin_port || mine.sin_addr.s_addr != theirs.sin_addr.s_addr) {
        return fail("a stranger connected to the port of a socket pair");
    }
    if (Status s = set_blocking(accepted, false); !s) return fail(s.error());
    if (Status s = set_blocking(*connecting, false); !s) return fail(s.error());
    // The reading end comes first, the writing end second; both are the caller's to close.
    return std::array<std::intptr_t, 2>{reader.release(), writer.release()};
}

// A failed send is not reported: on a non-blocking end with a full buffer, as socket_pair makes
// them, the byte is lost without a wait.
void write_byte_now(std::intptr_t socket) {
    char byte = 0;
    (void)::send(sock_of(socket), &byte, 1, 0);
}

std::optional<int> send_buffer_size(std::intptr_t socket) {
    int size = 0;
    int size_size = sizeof size;
    if (::getsockopt(sock_of(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&size), &size_size) != 0)
        return std::nullopt;
    return size;
}

// Accepted connections block: the socket does not wait for the while of this one send.
// A send that finds the socket's buffer below SO_SNDBUF is taken whole, however long: each
// hands that much at most, so that a reply is handed as its peer reads it, and the
// deadline and the bound on the replies held apply as elsewhere.
Result<std::size_t> write_now(std::intptr_t socket, std::string_view bytes) {
    SOCKET s = sock_of(socket);
    int size = static_cast<int>(send_share(bytes.size(), send_buffer_size(socket)));
    if (Status unblocked = set_blocking(s, false); !unblocked) return fail(unblocked.error());
    int n = ::send(s, bytes.data(), size, 0);
    // Taken before the mode is switched back, as that call may replace the last error.
    int error = n == SOCKET_ERROR ? WSAGetLastError() : 0;
    (void)set_blocking(s, true);
    if (n != SOCKET_ERROR) return static_cast<std::size_t>(n);
    // A full buffer counts as 0 bytes taken, so the caller can try again later; other codes are
    // failures.
    if (error == WSAEWOULDBLOCK) return std::size_t{0};
    return fail(os_error(error));
}

}  // namespace detail

}  // namespace qv::os
