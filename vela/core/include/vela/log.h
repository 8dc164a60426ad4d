#pragma once
// The framework's log facade. Framework code logs a finished message with a level and a
// target named after its module ("vela_windows::window"); the record also carries the
// caller's source location:
//
//   VELA_LOG_ERROR("vela_windows::window", "Set title failed: " + error.to_string());
//
// Records go to the one sink the program installs (log_sink.h); with no sink nothing is
// written, and the message expression of the macros is not even evaluated.

#include <cstdint>
#include <source_location>
#include <string_view>

namespace vela {

class Error;

// Ordered from most to least severe.
enum class LogLevel : std::uint8_t { error = 1, warn, info, debug, trace };

std::string_view log_level_name(LogLevel level);

// Whether a record of this level and target would reach a sink and be kept.
bool log_enabled(LogLevel level, std::string_view target);

void log_message(LogLevel level, std::string_view target, std::string_view message,
                 std::source_location location = std::source_location::current());

// The error logger: one error-level record with the error's whole chain and the
// caller's location, for failures an operation survives.
void log_error(std::string_view target, const Error& error,
               std::source_location location = std::source_location::current());

void log_flush();

}  // namespace vela

#define VELA_LOG(level, target, message)                                                    \
    do {                                                                                    \
        if (::vela::log_enabled(level, target))                                             \
            ::vela::log_message(level, target, message, ::std::source_location::current()); \
    } while (false)

#define VELA_LOG_ERROR(target, message) VELA_LOG(::vela::LogLevel::error, target, message)
#define VELA_LOG_WARN(target, message) VELA_LOG(::vela::LogLevel::warn, target, message)
#define VELA_LOG_INFO(target, message) VELA_LOG(::vela::LogLevel::info, target, message)
#define VELA_LOG_DEBUG(target, message) VELA_LOG(::vela::LogLevel::debug, target, message)
#define VELA_LOG_TRACE(target, message) VELA_LOG(::vela::LogLevel::trace, target, message)
