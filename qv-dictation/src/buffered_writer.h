/*
 * Small writes gather in memory and reach the file in call order; flush must be the last call,
 * since destruction writes nothing out.
 */
#pragma once
// Writes to a file through a buffer of 1 MiB in front of it.

#include "qv-base/result.h"
#include "qv-os/file.h"

#include <string>
#include <string_view>

namespace qv::dictation::detail {

class BufferedWriter {
  public:
    static constexpr std::size_t buffer_bytes = 1 << 20;

    explicit BufferedWriter(qv::os::File& file) : file_(file) { buffer_.reserve(buffer_bytes); }

    qv::base::Status write(std::string_view bytes) {
        if (buffer_.size() + bytes.size() > buffer_bytes) {
            if (auto s = flush(); !s) return s;
        }
        // The buffer is empty here, because a block of 1 MiB or more either flushed it above or
        // found it empty, so the direct write keeps the order.
        if (bytes.size() >= buffer_bytes) return file_.write_all(bytes);
        buffer_.append(bytes);
        return {};
    }

    qv::base::Status flush() {
        if (buffer_.empty()) return {};
        auto s = file_.write_all(buffer_);
        buffer_.clear();
        return s;
    }

  private:
    qv::os::File& file_;
    std::string buffer_;
};

}  // namespace qv::dictation::detail
