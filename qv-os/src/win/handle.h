#pragma once
// A Windows handle that is closed when the object goes.

#include "qv-base/result.h"
#include "qv-os/error.h"

#include <cstdint>
#include <utility>

#include <windows.h>

namespace qv::os::detail {

// The handle that the portable side keeps as an integer.
inline HANDLE as_handle(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        reset(std::exchange(other.h_, nullptr));
        return *this;
    }
    ~Handle() { reset(); }

    HANDLE get() const { return h_; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    // The system's calls give either null or INVALID_HANDLE_VALUE for "no handle".
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    explicit operator bool() const { return valid(); }
    void reset(HANDLE h = nullptr) {
        if (valid()) CloseHandle(h_);
        h_ = h;
    }
    // Closes and reports what CloseHandle said.
    qv::base::Status close() {
        HANDLE h = std::exchange(h_, nullptr);
        if (!CloseHandle(h)) return qv::base::fail(last_os_error());
        return {};
    }

  private:
    HANDLE h_ = nullptr;
};

}  // namespace qv::os::detail
