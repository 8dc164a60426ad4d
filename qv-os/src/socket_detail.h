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
// on a listener, a connection); `ready` is set by poll_readable.
struct ReadWatch {
    std::intptr_t socket;
    bool ready = false;
};

// Reads what has arrived without waiting: none when nothing has (the end of the stream
// reads as 0 bytes).
qv::base::Result<std::optional<std::size_t>> read_now(std::intptr_t socket, std::span<char> buffer);

// Waits at most timeout until one of the sockets is ready; how many are. Interrupted
// waits count as none ready.
qv::base::Result<std::size_t> poll_readable(std::span<ReadWatch> watches, std::chrono::nanoseconds timeout);

void close_socket(std::intptr_t socket);

// Two connected sockets, both non-blocking: a byte written to the second makes the first
// readable, so that a thread waiting on sockets can be called by another without a wait of
// its own. The read end first.
qv::base::Result<std::array<std::intptr_t, 2>> socket_pair();

// Writes one byte without waiting; when there is no room, bytes are waiting already.
void write_byte_now(std::intptr_t socket);

// A wait for connections on a listener that other threads wait for too, each with a wait of
// its own, and for one more socket. Where the system allows it, a connection wakes one of
// the threads waiting rather than all of them, and none that is not waiting at the time.
class ListenerWait {
  public:
    ListenerWait(std::intptr_t listener, std::intptr_t also);  // also: none is -1
    ~ListenerWait();
    ListenerWait(const ListenerWait&) = delete;
    ListenerWait& operator=(const ListenerWait&) = delete;
    // Waits at most timeout for a connection or for the other socket (for that alone when
    // not listening); whether the listener is ready. Interrupted waits find nothing ready.
    qv::base::Result<bool> wait(bool listening, std::chrono::nanoseconds timeout);

  private:
    std::intptr_t listener_;
    std::intptr_t also_;
    std::intptr_t own_ = -1;  // the system's own wait, where there is one
};

// The wait of a ListenerWait by a plain poll, which wakes every thread waiting.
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

// Removes a stale socket file before a bind: anything but a folder; failures are ignored
// (the bind then reports what is wrong).
void remove_stale_socket(const std::filesystem::path& path);

inline constexpr int listen_backlog = 128;

}  // namespace qv::os::detail
