#pragma once
// What the two implementations of socket.h share.

#include "qv-base/result.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::os {
class Stream;
class Listener;
}  // namespace qv::os

namespace qv::os::detail {

// The system's handle inside a socket object.
struct SocketOf {
    static std::intptr_t get(const Stream& stream);
    static std::intptr_t get(const Listener& listener);
};

// One socket to watch for something to read (bytes, the end of the stream, an error or,
// on a listener, a connection), or with `for_writing` for room to write (or an error);
// `ready` is set by poll_sockets.
struct SocketWatch {
    std::intptr_t socket;
    bool for_writing = false;
    bool ready = false;
};

// Reads what has arrived without waiting: none when nothing has (the end of the stream
// reads as 0 bytes).
qv::base::Result<std::optional<std::size_t>> read_now(std::intptr_t socket, std::span<char> buffer);

// Writes what the socket takes without waiting: how many of the bytes, 0 when it has no
// room. A closed peer is an error, never a signal.
qv::base::Result<std::size_t> write_now(std::intptr_t socket, std::string_view bytes);

// How many of `wanted` bytes one send without waiting hands the socket: at most the size
// of its send buffer, 64 KiB when the system would not tell it (none, or not above 0).
// Windows takes such a send whole, however long, while its buffer holds less than that
// size: handed in larger pieces, a reply would leave the writer before its peer reads it.
inline constexpr std::size_t send_share_unknown = 64 * 1024;
std::size_t send_share(std::size_t wanted, std::optional<int> send_buffer);

// The size of the socket's send buffer as the system tells it (SO_SNDBUF); none when the
// call fails.
std::optional<int> send_buffer_size(std::intptr_t socket);

// Waits at most timeout until one of the sockets is ready; how many are. Interrupted
// waits count as none ready.
qv::base::Result<std::size_t> poll_sockets(std::span<SocketWatch> watches, std::chrono::nanoseconds timeout);

void close_socket(std::intptr_t socket);

// Two connected sockets, both non-blocking: a byte written to the second makes the first
// readable, so that a thread waiting on sockets can be called by another without a wait of
// its own. The read end first.
qv::base::Result<std::array<std::intptr_t, 2>> socket_pair();

// Writes one byte without waiting; when there is no room, bytes are waiting already.
void write_byte_now(std::intptr_t socket);

// Waits at most timeout for a connection on a listener or for one more socket (for that
// alone when not listening; none is -1); whether the listener is ready. Every thread that
// waits on the listener is woken by a connection: one accepts it, the others find none.
qv::base::Result<bool> poll_listener(std::intptr_t listener, std::intptr_t also, bool listening,
                                     std::chrono::nanoseconds timeout);

// A second handle on the same socket, not inherited by child processes.
qv::base::Result<std::intptr_t> duplicate_socket(std::intptr_t socket);

// A socket that is closed when the object goes, unless released first.
class OwnedSocket {
  public:
    static constexpr std::intptr_t no_handle_value = -1;
    explicit OwnedSocket(std::intptr_t socket) : socket_(socket) {}
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    ~OwnedSocket() {
        if (socket_ != no_handle_value) close_socket(socket_);
    }
    std::intptr_t get() const { return socket_; }
    std::intptr_t release() {
        std::intptr_t socket = socket_;
        socket_ = no_handle_value;
        return socket;
    }

  private:
    std::intptr_t socket_;
};

// A time-out in whole milliseconds, rounded up and capped at 2^32-1; zero is refused.
qv::base::Result<std::uint32_t> timeout_millis(std::chrono::nanoseconds timeout);

// The bytes of a local socket's address (UTF-8 on Windows): refused when they hold a NUL
// or do not fit the 108 bytes of sun_path with its closing NUL.
qv::base::Result<std::string> local_address_bytes(const std::filesystem::path& path);

// The error of a local socket that the system would not make, from its error code and
// its code for an address family it does not have (WSAEAFNOSUPPORT): Windows before
// Windows 10 version 1803 has no local sockets, which the system's own text does not say
// (Wine, which has none either, has no text for it at all).
qv::base::Error local_socket_refused(int code, int no_family);

// Removes a stale socket file before a bind: anything but a folder; failures are ignored
// (the bind then reports what is wrong).
void remove_stale_socket(const std::filesystem::path& path);

inline constexpr int listen_backlog = 128;

}  // namespace qv::os::detail
