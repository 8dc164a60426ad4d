// The one installed logger and the maximum level. The first installation wins for the
// life of the process; later ones are dropped at once.

#include "qv-base/log.h"

#include <atomic>

namespace qv::base {

namespace {

// The logger is never removed once installed, so a reader may use the pointer without
// further protection.
std::atomic<Logger*> installed{nullptr};
std::atomic<LogLevel> max_level{LogLevel::off};

}  // namespace

bool install_logger(std::unique_ptr<Logger> logger, LogLevel level) {
    Logger* expected = nullptr;
    if (!logger || !installed.compare_exchange_strong(expected, logger.get(), std::memory_order_acq_rel)) {
        return false;  // `logger` is destroyed here, at once
    }
    logger.release();
    max_level.store(level, std::memory_order_release);
    return true;
}

LogLevel max_log_level() {
    return max_level.load(std::memory_order_relaxed);
}

void set_max_log_level(LogLevel level) {
    max_level.store(level, std::memory_order_release);
}

bool log_enabled(LogLevel level, std::string_view target) {
    if (!detail::log_level_passes(level)) return false;
    Logger* logger = installed.load(std::memory_order_acquire);
    return logger != nullptr && logger->enabled(level, target);
}

void log_message(LogLevel level, std::string_view target, std::string_view message,
                 std::string_view trailing_lines) {
    if (!detail::log_level_passes(level)) return;
    Logger* logger = installed.load(std::memory_order_acquire);
    if (logger != nullptr) logger->log(LogRecord{level, target, message, trailing_lines});
}

void log_flush() {
    Logger* logger = installed.load(std::memory_order_acquire);
    if (logger != nullptr) logger->flush();
}

}  // namespace qv::base
