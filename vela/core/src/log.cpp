// The log facade: the installed sink, the levels' names and the logging calls.

#include "vela/log_sink.h"

#include "vela/error.h"

#include <atomic>
#include <string>
#include <utility>

namespace vela {

namespace {

// The sink is read on every record; the flag keeps the common "no sink" answer free of
// the shared pointer's lock.
std::atomic<std::shared_ptr<LogSink>>& sink_cell() {
    static std::atomic<std::shared_ptr<LogSink>> cell;
    return cell;
}

std::atomic<bool> sink_installed{false};

}  // namespace

std::string_view log_level_name(LogLevel level) {
    switch (level) {
        case LogLevel::error:
            return "error";
        case LogLevel::warn:
            return "warn";
        case LogLevel::info:
            return "info";
        case LogLevel::debug:
            return "debug";
        case LogLevel::trace:
            return "trace";
    }
    return "unknown";
}

void set_log_sink(std::shared_ptr<LogSink> sink) {
    bool present = sink != nullptr;
    sink_cell().store(std::move(sink));
    sink_installed.store(present);
}

std::shared_ptr<LogSink> log_sink() {
    if (!sink_installed.load(std::memory_order_relaxed)) return nullptr;
    return sink_cell().load();
}

bool log_enabled(LogLevel level, std::string_view target) {
    auto sink = log_sink();
    return sink && sink->enabled(level, target);
}

void log_message(LogLevel level, std::string_view target, std::string_view message,
                 std::source_location location) {
    auto sink = log_sink();
    if (!sink || !sink->enabled(level, target)) return;
    sink->log(LogRecord{level, target, message, location});
}

void log_error(std::string_view target, const Error& error, std::source_location location) {
    auto sink = log_sink();
    if (!sink || !sink->enabled(LogLevel::error, target)) return;
    std::string text = error.to_string();
    sink->log(LogRecord{LogLevel::error, target, text, location});
}

void log_flush() {
    if (auto sink = log_sink()) sink->flush();
}

}  // namespace vela
