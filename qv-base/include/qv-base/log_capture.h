#pragma once
// A logger for tests: it keeps every record so that a test can look at what was logged.
// Installation is once per process, so every test of a test program shares the one
// capture; take() hands over what arrived since the last take().

#include "qv-base/log.h"

#include <mutex>
#include <string>
#include <vector>

namespace qv::base {

struct CapturedRecord {
    LogLevel level;
    std::string target;
    std::string message;
    std::string trailing_lines = {};

    friend bool operator==(const CapturedRecord&, const CapturedRecord&) = default;
};

class CapturingLogger : public Logger {
  public:
    bool enabled(LogLevel level, std::string_view target) const override;
    void log(const LogRecord& record) override;
    void flush() override {}

    std::vector<CapturedRecord> take();

  private:
    mutable std::mutex mutex_;
    std::vector<CapturedRecord> records_;
};

// Installs the capture as the process's logger on the first call, with the maximum
// level trace, and returns it; null when another logger was installed first.
CapturingLogger* capture_logs();

}  // namespace qv::base
