#pragma once
// Where the framework's log records go: the one sink the program installs. The
// application shell installs one before it creates the application and forwards level,
// target and message to the program's own log.

#include "vela/log.h"

#include <memory>

namespace vela {

struct LogRecord {
    LogLevel level;
    std::string_view target;
    std::string_view message;
    std::source_location location;
};

// Called from any thread.
class LogSink {
  public:
    virtual ~LogSink() = default;
    // Whether a record of this level and target would be kept; records that would not
    // are not built at all.
    virtual bool enabled(LogLevel level, std::string_view target) const = 0;
    virtual void log(const LogRecord& record) = 0;
    virtual void flush() = 0;
};

// Installs the sink, replacing the one before; null removes it. Records being written
// on other threads finish on the sink they started with.
void set_log_sink(std::shared_ptr<LogSink> sink);
std::shared_ptr<LogSink> log_sink();

}  // namespace vela
