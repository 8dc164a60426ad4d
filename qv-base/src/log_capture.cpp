// The capturing logger for tests, installed once per process at the trace level.

#include "qv-base/log_capture.h"

#include <utility>

namespace qv::base {

bool CapturingLogger::enabled(LogLevel level, std::string_view) const {
    return level != LogLevel::off;
}

void CapturingLogger::log(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back({record.level, std::string(record.target), std::string(record.message),
                        std::string(record.trailing_lines)});
}

// Moves the records out and leaves the list empty under one lock, so a record logged by another
// thread lands in this result or a later one, never in both.
std::vector<CapturedRecord> CapturingLogger::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(records_, {});
}

CapturingLogger* capture_logs() {
    // The initializer runs once, and its outcome stays: if another logger was installed first,
    // each call returns null.
    static CapturingLogger* const capture = [] {
        auto logger = std::make_unique<CapturingLogger>();
        CapturingLogger* raw = logger.get();
        return install_logger(std::move(logger), LogLevel::trace) ? raw : nullptr;
    }();
    return capture;
}

}  // namespace qv::base
