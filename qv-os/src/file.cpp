// What the two systems' File share: handing the open file on, and closing it at the end.

#include "qv-os/file.h"

#include <utility>

namespace qv::os {

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, no_handle)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        (void)close();
        handle_ = std::exchange(other.handle_, no_handle);
    }
    return *this;
}

File::~File() {
    (void)close();
}

}  // namespace qv::os
