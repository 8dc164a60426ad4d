// The moving and closing of a process watch that both systems share.

#include "qv-os/process_watch.h"

namespace qv::os {

ProcessWatch& ProcessWatch::operator=(ProcessWatch&& other) noexcept {
    if (this != &other) {
        close();
        pid_ = other.pid_;
        handle_ = std::exchange(other.handle_, no_handle_value);
    }
    return *this;
}

ProcessWatch::~ProcessWatch() {
    close();
}

}  // namespace qv::os
