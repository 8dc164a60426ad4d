#pragma once
// A file descriptor that is closed when the object goes.

#include "qv-base/result.h"
#include "qv-os/error.h"

#include <unistd.h>
#include <cerrno>
#include <utility>

namespace qv::os::detail {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes and reports what close said: on some file systems a late write error shows
    // only here.
    qv::base::Status close() {
        int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0 && errno != EINTR) return qv::base::fail(last_os_error());
        return {};
    }

  private:
    int fd_ = -1;
};

}  // namespace qv::os::detail
