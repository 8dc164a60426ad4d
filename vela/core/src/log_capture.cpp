// The capturing log sink of tests and its scoped installation.

#include "vela/log_capture.h"

#include <utility>

namespace vela {

// Copies each record's text into strings of its own, as log_error's text is gone once its call
// returns, and keeps them under a mutex until taken.
void CapturingLogSink::log(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back({record.level, std::string(record.target), std::string(record.message),
                        record.location.file_name(), record.location.line()});
}

void CapturingLogSink::flush() {
    std::lock_guard lock(mutex_);
    ++flushes_;
}

std::vector<CapturedLogRecord> CapturingLogSink::take() {
    std::lock_guard lock(mutex_);
    // Leaves the list empty, so the next take answers only what was logged since.
    return std::exchange(records_, {});
}

int CapturingLogSink::flushes() const {
    std::lock_guard lock(mutex_);
    return flushes_;
}

// The former sink is read before the body installs the new one, or the destructor would put back
// the capture itself.
ScopedLogCapture::ScopedLogCapture() : sink_(std::make_shared<CapturingLogSink>()), previous_(log_sink()) {
    set_log_sink(sink_);
}

ScopedLogCapture::~ScopedLogCapture() {
    set_log_sink(std::move(previous_));
}

std::vector<std::string> ScopedLogCapture::take_messages() {
    std::vector<std::string> out;
    for (auto& record : sink_->take())
        out.push_back(std::move(record.message));
    return out;
}

}  // namespace vela
