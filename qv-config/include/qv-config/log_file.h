#pragma once
// The program's log file, the one sink behind the logging facade: tolvane.log in the
// state folder, one line per record
//
//   2024-05-01T09:12:03.417Z +1.500s INFO  qv_shell::app: opened the overlay
//
// rotated to tolvane.log.1 beyond 2 MiB (at start and every 256 lines), and echoed to
// the error output when that is a terminal. A message's line breaks, its other control
// characters but the tab, and its bytes that are not UTF-8 are written as escapes as
// qv-base's escape_controls writes them ("\n", "\u{1b}", "\x9b"), so that whatever it
// quotes, a record stays one line and drives no terminal; only the lines the program puts
// below a message (a backtrace) follow it. Only the running app installs it.

#include "qv-base/log.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::config {

struct Dirs;
using base::LogLevel;

// A file larger than this is rotated; one of exactly this size stays.
inline constexpr std::uint64_t log_rotate_bytes = 2u * 1024u * 1024u;
// The size is looked at only every this many lines.
inline constexpr std::uint32_t log_rotate_check_lines = 256;

// Trims white space, ignores ASCII case, and knows "off", "error", "warn", "warning",
// "info", "debug" and "trace"; anything else is none.
std::optional<LogLevel> parse_log_level(std::string_view text);

// "OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view log_level_label(LogLevel level);

// QV_LOG when it names a level, else the settings' text when it does, else info.
LogLevel choose_log_level(const std::optional<std::string>& qv_log, std::string_view settings_level);

// Errors and warnings always pass; the rest only for the program's own targets
// ("qv..."), the timing marks ("mark"), or everything while QV_LOG_ALL is set (looked
// up at each call).
bool accept_log_target(LogLevel level, std::string_view target);

// Wall-clock time since 1970 (0 when the clock is earlier).
struct LogTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};
LogTime log_clock_now();

inline constexpr std::size_t log_timestamp_size = 24;  // "YYYY-MM-DDTHH:MM:SS.mmmZ"

// Writes the timestamp into out (log_timestamp_size bytes). No allocation and no lock,
// so the fatal-signal path can use it.
void write_log_timestamp(char* out, LogTime time) noexcept;

// The timestamp of a line, for now or for the given time.
std::string format_log_timestamp();
std::string format_log_timestamp(LogTime time);

// One whole line, "\n" included, the message's control characters as escapes; then each
// of the trailing lines (a backtrace) on a line of its own, escaped the same way.
std::string format_log_line(LogTime time, std::chrono::microseconds elapsed, LogLevel level,
                            std::string_view target, std::string_view message,
                            std::string_view trailing_lines = {});

// The path with ".1" appended (tolvane.log -> tolvane.log.1).
std::filesystem::path rotated_log_path(const std::filesystem::path& log_path);

class LogFile;  // the open file, one per platform

class Logger final : public base::Logger {
  public:
    // Creates the folder, rotates a file over log_rotate_bytes and opens the file for
    // appending. A folder or file that cannot be made leaves the logger without a file.
    static std::unique_ptr<Logger> open(const std::filesystem::path& path, bool echo);
    ~Logger() override;

    bool enabled(LogLevel level, std::string_view target) const override;
    void log(const base::LogRecord& record) override;
    void flush() override;

    bool has_file() const;

    // Writes one finished line to the file and the echo without taking the log lock and
    // without allocating: for a fatal signal, when the lock may be held by the thread
    // that crashed. The line may interleave with one being written at that moment.
    void write_line_in_emergency(LogLevel level, std::string_view target,
                                 std::string_view message) const noexcept;

  private:
    Logger(std::filesystem::path path, std::unique_ptr<LogFile> file, bool echo);
    void rotate_locked();

    const std::filesystem::path path_;
    const bool echo_;
    const std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;  // the log lock: file and size
    std::unique_ptr<LogFile> file_;
    std::uint64_t size_ = 0;
    std::atomic<std::uint32_t> lines_{0};
    std::atomic<std::intptr_t> emergency_handle_;  // the file's handle, for the signal path
};

// Chooses the level (QV_LOG, then the settings' text, then info), opens the log file and
// installs the logger as the process's one; sets the facade's maximum level only when
// the installation took. Returns the chosen level.
LogLevel install_logger(const std::filesystem::path& log_path, std::string_view settings_level, bool echo);

// install_logger with the log path of the folders (<state>/tolvane/tolvane.log).
LogLevel init_logging(const Dirs& dirs, std::string_view settings_level, bool echo);

// The logger that install_logger installed, or null: the fatal-signal path writes
// through it.
const Logger* installed_log_file_logger();

}  // namespace qv::config
