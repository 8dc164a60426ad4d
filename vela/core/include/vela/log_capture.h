#pragma once
// A log sink for tests: it keeps every record so that a test can look at what was
// logged. ScopedLogCapture installs one for its own lifetime and puts the sink that was
// installed before back when it goes.

#include "vela/log_sink.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vela {

struct CapturedLogRecord {
    LogLevel level;
    std::string target;
    std::string message;
    std::string file;
    std::uint32_t line = 0;

    friend bool operator==(const CapturedLogRecord&, const CapturedLogRecord&) = default;
};

class CapturingLogSink : public LogSink {
  public:
    bool enabled(LogLevel, std::string_view) const override { return true; }
    void log(const LogRecord& record) override;
    void flush() override;

    // What arrived since the last take().
    std::vector<CapturedLogRecord> take();
    int flushes() const;

  private:
    mutable std::mutex mutex_;
    std::vector<CapturedLogRecord> records_;
    int flushes_ = 0;
};

class ScopedLogCapture {
  public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<CapturedLogRecord> take() { return sink_->take(); }
    // The messages that arrived since the last take(), in order.
    std::vector<std::string> take_messages();
    CapturingLogSink& sink() { return *sink_; }

  private:
    std::shared_ptr<CapturingLogSink> sink_;
    std::shared_ptr<LogSink> previous_;
};

}  // namespace vela
