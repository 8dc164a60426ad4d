#pragma once
// What the two implementations of socket.h share.

#include "qv-base/result.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qv::os::detail {

void close_socket(std::intptr_t socket);

// A second handle on the same socket, not inherited by child processes.
qv::base::Result<std::intptr_t> duplicate_socket(std::intptr_t socket);

// A socket that is closed when the object goes, unless released first.
class OwnedSocket {
  public:
    static constexpr std::intptr_t kNone = -1;
    explicit OwnedSocket(std::intptr_t socket) : socket_(socket) {}
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    ~OwnedSocket() {
        if (socket_ != kNone) close_socket(socket_);
    }
    std::intptr_t get() const { return socket_; }
    std::intptr_t release() {
        std::intptr_t socket = socket_;
        socket_ = kNone;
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

inline constexpr int kBacklog = 128;

}  // namespace qv::os::detail
