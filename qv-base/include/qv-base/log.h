#pragma once
// The logging facade. Code logs with a level and a target named after its module; a
// file that logs names its target once, after the file:
//
//   constexpr std::string_view window_list_log_target = "qv_shell::app";
//   QV_LOG_INFO(window_list_log_target, "opened {} windows", count);
//
// Records above the maximum level are dropped before their arguments are formatted.
// What passes goes to the one logger of the process, installed once by the program's
// log set-up; until then (and in runs that never install one) records go nowhere.

#include "qv-base/format.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace qv::base {

// The target of the timing marks, which the log file keeps beside the program's own.
inline constexpr std::string_view mark_log_target = "mark";

// Ordered from most to least severe; `off` is only a maximum level, never a record's.
enum class LogLevel : std::uint8_t { off = 0, error, warn, info, debug, trace };

struct LogRecord {
    LogLevel level;
    std::string_view target;
    std::string_view message;
    // Lines the program adds below the message (a backtrace), separated by line feeds; a
    // logger writes each on a line of its own. The message itself is one line: a line
    // break in it is outside text, and a logger shows it as an escape.
    std::string_view trailing_lines = {};
};

// The sink behind the facade. Called from any thread at any time.
class Logger {
  public:
    virtual ~Logger() = default;
    // Whether a record of this level and target would be written.
    virtual bool enabled(LogLevel level, std::string_view target) const = 0;
    // Writes one record; the logger filters again, as callers need not ask `enabled`.
    virtual void log(const LogRecord& record) = 0;
    virtual void flush() = 0;
};

// Installs the process's logger and then sets the maximum level. Installation happens
// once: a second logger is destroyed before this returns, nothing else changes, and the
// answer is false.
bool install_logger(std::unique_ptr<Logger> logger, LogLevel max_level);

// The maximum level; `off` until a logger is installed.
LogLevel max_log_level();
void set_max_log_level(LogLevel level);

// Whether a record would reach a logger and be written by it.
bool log_enabled(LogLevel level, std::string_view target);

// Hands a record with a finished message to the logger, when the level passes.
void log_message(LogLevel level, std::string_view target, std::string_view message,
                 std::string_view trailing_lines = {});

void log_flush();

namespace detail {
inline bool log_level_passes(LogLevel level) {
    return level != LogLevel::off && level <= max_log_level();
}
}  // namespace detail

}  // namespace qv::base

// The arguments are evaluated and formatted only when the level passes.
#define QV_LOG(level, target, ...)                                                   \
    do {                                                                             \
        if (::qv::base::detail::log_level_passes(level)) {                           \
            ::qv::base::log_message(level, target, ::qv::base::format(__VA_ARGS__)); \
        }                                                                            \
    } while (false)

#define QV_LOG_ERROR(target, ...) QV_LOG(::qv::base::LogLevel::error, target, __VA_ARGS__)
#define QV_LOG_WARN(target, ...) QV_LOG(::qv::base::LogLevel::warn, target, __VA_ARGS__)
#define QV_LOG_INFO(target, ...) QV_LOG(::qv::base::LogLevel::info, target, __VA_ARGS__)
#define QV_LOG_DEBUG(target, ...) QV_LOG(::qv::base::LogLevel::debug, target, __VA_ARGS__)
#define QV_LOG_TRACE(target, ...) QV_LOG(::qv::base::LogLevel::trace, target, __VA_ARGS__)
