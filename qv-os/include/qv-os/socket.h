#pragma once
// Local (AF_UNIX) stream sockets and loopback TCP, on both systems. Handles are never
// inherited by child processes. Errors carry the system's text ("Connection refused (os
// error 111)") unless this layer refuses something itself; callers put their own words
// in front. On Windows the socket library is started once per process, on first use.

#include "qv-base/result.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::os {

namespace detail {
struct SocketOf;
}  // namespace detail

// An IP address with a port.
struct SocketAddress {
    enum class Family : std::uint8_t { ipv4, ipv6 };
    Family family = Family::ipv4;
    std::array<std::uint8_t, 16> bytes{};  // network order; IPv4 in the first four
    std::uint16_t port = 0;

    static SocketAddress ipv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
                              std::uint16_t port);
    // 127.0.0.0/8 or ::1: the addresses that never leave this machine.
    bool is_loopback() const;
    // "127.0.0.1:8080", "[::1]:8080" (IPv6 in its shortest form).
    std::string to_string() const;

    friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// An IP address written as text, with port 0: IPv4 as four decimal numbers from 0 to 255
// without leading zeros; IPv6 in any of its text forms ("::" once, a last part in IPv4
// form), without brackets or zone. None for anything else, host names included.
std::optional<SocketAddress> parse_ip_address(std::string_view text);

// The addresses the system gives for a host name or an address text (getaddrinfo), each
// with the port, in the system's order; TCP only, both families. Fails with the
// resolver's words ("failed to look up address information: {}").
qv::base::Result<std::vector<SocketAddress>> resolve_host(std::string_view host, std::uint16_t port);

// A connected stream socket of either family.
class Stream {
  public:
    Stream(Stream&& other) noexcept;
    Stream& operator=(Stream&& other) noexcept;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream();

    // Time-outs of every later read or write, in whole milliseconds rounded up, at most
    // 2^32-1 ms. Zero is refused with "cannot set a 0 duration timeout". A read or write
    // that runs out of time fails with the system's text for it.
    qv::base::Status set_read_timeout(std::chrono::nanoseconds timeout);
    qv::base::Status set_write_timeout(std::chrono::nanoseconds timeout);

    // Reads what has arrived, at most buffer.size() bytes; 0 at the end of the stream.
    // Reads interrupted by a signal are repeated.
    qv::base::Result<std::size_t> read(std::span<char> buffer);

    // The same without waiting: none when nothing has arrived.
    qv::base::Result<std::optional<std::size_t>> read_arrived(std::span<char> buffer);

    // Writes all of bytes; a write that takes nothing fails with "failed to write whole
    // buffer". Writes interrupted by a signal are repeated; a closed peer is an error,
    // never a signal.
    qv::base::Status write_all(std::string_view bytes);

    // Ends the sending side: the peer reads the end of the stream once it has read what
    // was written; this side may still read.
    qv::base::Status shutdown_write();

    void close();
    bool is_open() const { return socket_ != no_socket; }

  protected:
    friend struct detail::SocketOf;
    // A file descriptor, or a Windows SOCKET; -1 is neither.
    static constexpr std::intptr_t no_socket = -1;
    explicit Stream(std::intptr_t socket) : socket_(socket) {}
    // A second handle on the same connection, for a reader thread.
    qv::base::Result<std::intptr_t> duplicate() const;

    std::intptr_t socket_;
};

// Why a local connection could not be made.
struct ConnectError {
    // Nobody listens at the path: no socket file is there, or one that nobody accepts on
    // (refused, left behind by a program that ended). Known at once, without waiting.
    bool nobody_listens = false;
    qv::base::Error error;
};

// Why the process at the other end of a local connection could not be named.
struct PeerPidError {
    // This system cannot name it at all (some Windows editions refuse the question as
    // not supported); the connection itself is sound.
    bool unsupported = false;
    qv::base::Error error;
};

// Whether the system error code of a failed question for the other end's process says
// that the system cannot name that process at all (WSAEOPNOTSUPP or WSAEINVAL on
// Windows, for a question it does not know; EOPNOTSUPP or ENOPROTOOPT on Linux).
bool peer_pid_unsupported(int code);

class LocalStream : public Stream {
  public:
    // Paths of 108 bytes or more (UTF-8 on Windows) are refused: the address holds 107
    // and the closing NUL.
    static std::expected<LocalStream, ConnectError> connect(const std::filesystem::path& path);

    // The process id of the other end, as the system saw it connect (SO_PEERCRED,
    // SIO_AF_UNIX_GETPEERPID), so that each side can check who it talks to.
    std::expected<std::uint32_t, PeerPidError> peer_pid() const;

    qv::base::Result<LocalStream> try_clone() const;

  private:
    friend class LocalListener;
    explicit LocalStream(std::intptr_t socket) : Stream(socket) {}
};

// Whose program holds the other end of a loopback connection.
enum class PeerOwner : std::uint8_t {
    this_user,   // a program running as the user of this process
    other_user,  // a program of another user (or of the system)
    unknown,     // the owner cannot be read
};

class TcpStream : public Stream {
  public:
    // Connects to 127.0.0.1 at port, waiting at most timeout (zero is refused); running
    // out of time fails with "connection timed out".
    static qv::base::Result<TcpStream> connect_loopback(std::uint16_t port, std::chrono::nanoseconds timeout);
    // The same to one address of the loopback interface (127.0.0.0/8 or ::1); any other
    // address is refused unconnected with "{} is not a loopback address".
    static qv::base::Result<TcpStream> connect_loopback(const SocketAddress& address,
                                                        std::chrono::nanoseconds timeout);

    qv::base::Result<TcpStream> try_clone() const;

    // The two ends of the connection, as the system names them. The local end of an
    // accepted connection is its listener's address, known without asking.
    qv::base::Result<SocketAddress> local_address() const;
    qv::base::Result<SocketAddress> peer_address() const;

    // Who owns the other end of a connection made on this machine. Linux: the user of the
    // socket whose local and remote addresses are this connection's remote and local ones,
    // from the kernel's socket diagnostics, else from /proc/net/tcp (or tcp6, for an
    // IPv4-mapped client); Windows: the process owning
    // that endpoint in the system's TCP table, and the user of its token, compared with
    // this process's. No row, process id 0, or a process or token that cannot be opened
    // read as unknown. Windows looks at the table once more after `second_look` when it
    // names no owner (Wine names one only once the peer's process has used its socket);
    // the kernel knows a socket's user before its connection can be accepted, so Linux
    // answers from one look.
    PeerOwner peer_owner(std::chrono::nanoseconds second_look = std::chrono::milliseconds(250)) const;

    // The process holding the other end of a connection made on this machine, when it is
    // a program of this user; none when it cannot be told, and at once for another user's
    // (peer_process_of, peer_check.h). Linux: the user and the socket of the other end from the socket
    // diagnostics (else /proc/net/tcp or tcp6), then the process among this user's whose
    // descriptors hold that socket, searched in /proc within a bounded number of entries
    // whatever the other programs hold (PeerSearch, peer_search.h), none when not found
    // within them; Windows: the owner in the system's TCP table (process id 0 is none) and
    // the user of its token.
    std::optional<std::uint32_t> peer_process() const;

  private:
    friend class TcpListener;
    explicit TcpStream(std::intptr_t socket) : Stream(socket) {}
    // The listener's address, for an accepted connection; none when not known.
    std::optional<SocketAddress> local_;
};

// Listening sockets. accept() waits as long as it takes; accept_within() waits at most
// timeout and gives none when nobody came. Accepted connections are blocking and have no
// time-outs until set.
class Listener {
  public:
    Listener(Listener&& other) noexcept;
    Listener& operator=(Listener&& other) noexcept;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();

  protected:
    friend struct detail::SocketOf;
    static constexpr std::intptr_t no_socket = -1;
    explicit Listener(std::intptr_t socket) : socket_(socket) {}
    // The socket of the next connection; none when timeout (if any) passed first.
    qv::base::Result<std::optional<std::intptr_t>> accept_socket(
        std::optional<std::chrono::nanoseconds> timeout);

    std::intptr_t socket_;
};

class LocalListener : public Listener {
  public:
    // Removes what stands at the path unless it is a folder (a socket file left by a run
    // that ended; a failure to remove is ignored), creates the socket, binds it to the
    // path and listens with a backlog of 128. The socket file stays when the listener
    // goes; the next bind removes it.
    static qv::base::Result<LocalListener> bind(const std::filesystem::path& path);

    qv::base::Result<LocalStream> accept();
    qv::base::Result<std::optional<LocalStream>> accept_within(std::chrono::nanoseconds timeout);

    const std::filesystem::path& path() const { return path_; }

    // A second handle on the same listening socket, so that an accept loop can outlive
    // the first; the socket stops listening when the last handle goes.
    qv::base::Result<LocalListener> try_clone() const;

  private:
    LocalListener(std::intptr_t socket, std::filesystem::path path)
        : Listener(socket), path_(std::move(path)) {}
    std::filesystem::path path_;
};

class TcpListener : public Listener {
  public:
    // Binds 127.0.0.1 (never any other interface) at port, 0 for one the system picks,
    // and listens with a backlog of 128. On Windows no other program may bind the port
    // while it is held.
    static qv::base::Result<TcpListener> bind_loopback(std::uint16_t port);

    qv::base::Result<TcpStream> accept();
    qv::base::Result<std::optional<TcpStream>> accept_within(std::chrono::nanoseconds timeout);

    // The bound port, as the system reports it.
    qv::base::Result<std::uint16_t> port() const;

  private:
    explicit TcpListener(std::intptr_t socket) : Listener(socket) {}
    // The stream of an accepted socket, with its local end.
    TcpStream accepted(std::intptr_t socket) const;
    // 127.0.0.1 and the bound port, read once at the bind; none when it could not be read.
    std::optional<SocketAddress> bound_;
};

#ifndef _WIN32
// The user id and the socket's inode of the row of a /proc/net/tcp or /proc/net/tcp6 text
// whose local and remote addresses are the ones given (IPv4 addresses also match their
// IPv4-mapped IPv6 form); none when no row matches or its end has no socket.
struct TcpTableRow {
    std::uint32_t uid = 0;
    std::uint32_t inode = 0;
};
std::optional<TcpTableRow> tcp_table_row(std::string_view table, const SocketAddress& local,
                                         const SocketAddress& remote);
// The user id of that row alone.
std::optional<std::uint32_t> tcp_table_uid(std::string_view table, const SocketAddress& local,
                                           const SocketAddress& remote);

// What the kernel's socket diagnostics say of one TCP socket.
struct SocketDiagnosis {
    enum class Kind : std::uint8_t {
        held,        // a program holds it: uid and inode are its
        unheld,      // the kernel keeps it for a program that has closed it
        none,        // the kernel knows no such socket
        unanswered,  // no answer, or one that says nothing of the socket
    };
    Kind kind = Kind::unanswered;
    std::uint32_t uid = 0;
    std::uint32_t inode = 0;
};

// The diagnosis in the kernel's answer to a question about one socket (its first message).
SocketDiagnosis read_socket_diagnosis(std::span<const char> answer);

// The owner that the kernel's diagnosis settles, for a process running as `me`; none
// when only the kernel's whole tables can tell.
std::optional<PeerOwner> owner_from_diagnosis(const SocketDiagnosis& said, std::uint32_t me);
#endif

}  // namespace qv::os
