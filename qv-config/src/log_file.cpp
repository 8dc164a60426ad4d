// The log file's logger: the level from QV_LOG, then the settings, then info; only the
// program's own targets below warnings unless QV_LOG_ALL is set; rotation beyond 2 MiB, looked
// at on opening and every 256 lines. The line prefix and UTC timestamp are built without
// allocating, so the emergency writer can use them.

#include "qv-config/log_file.h"

#include "log_file_os.h"
#include "qv-base/control_escape.h"
#include "qv-base/unicode.h"
#include "qv-config/dirs.h"
#include "qv-os/console.h"
#include "qv-os/env.h"

#include <array>
#include <system_error>

namespace qv::config {

namespace {

constexpr std::string_view level_labels[] = {"OFF", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};

// The line up to the target: timestamp, elapsed time and level, each followed by its
// separator. Built without allocating.
struct LinePrefix {
    std::array<char, 64> bytes;
    std::size_t size = 0;

    void put(std::string_view text) noexcept {
        for (char c : text) {
            if (size == bytes.size()) return;
            bytes[size++] = c;
        }
    }
    void put_unsigned(std::uint64_t value, int min_digits) noexcept {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n < min_digits)
            digits[n++] = '0';
        while (n > 0)
            put(std::string_view(&digits[--n], 1));
    }
    std::string_view view() const noexcept { return {bytes.data(), size}; }
};

void put_two(char* out, unsigned value) noexcept {
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

LinePrefix line_prefix(LogTime time, std::int64_t elapsed_us, LogLevel level) noexcept {
    LinePrefix p;
    char stamp[log_timestamp_size];
    write_log_timestamp(stamp, time);
    p.put(std::string_view(stamp, sizeof stamp));
    p.put(" +");
    std::uint64_t us = elapsed_us < 0 ? 0 : static_cast<std::uint64_t>(elapsed_us);
    p.put_unsigned(us / 1'000'000, 1);
    p.put(".");
    p.put_unsigned(us / 1'000 % 1'000, 3);
    p.put("s ");
    std::string_view label = log_level_label(level);
    p.put(label);
    for (std::size_t i = label.size(); i < 5; ++i)
        p.put(" ");
    p.put(" ");
    return p;
}

// A record is one line whatever its message holds: a line break or a line separator in
// it, from a file name, a settings value or a peer's message, would start what reads as a
// record of its own, an escape sequence (or a lone 0x9b, CSI to a terminal that takes
// 8-bit controls) would drive the terminal that shows the echo, and a bidirectional
// control would show the line in another order in an editor. Such characters and bytes
// are written as escapes; the rest of the message stays as it is, tabs included.
constexpr base::EscapeStyle log_message_style{.keep_tabs = true};

void write_piece_to_handle(void* handle, std::string_view piece) {
    write_to_handle(*static_cast<const std::intptr_t*>(handle), piece);
}

std::atomic<const Logger*> installed_logger{nullptr};

// The echo's own lock keeps each echoed line whole when threads log together.
std::mutex echo_mutex;

}  // namespace

std::optional<LogLevel> parse_log_level(std::string_view text) {
    std::string word(base::trim_white_space(text));
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (word == "off") return LogLevel::off;
    if (word == "error") return LogLevel::error;
    if (word == "warn" || word == "warning") return LogLevel::warn;
    if (word == "info") return LogLevel::info;
    if (word == "debug") return LogLevel::debug;
    if (word == "trace") return LogLevel::trace;
    return std::nullopt;
}

std::string_view log_level_label(LogLevel level) {
    auto i = static_cast<std::size_t>(level);
    return i < std::size(level_labels) ? level_labels[i] : "?";
}

LogLevel choose_log_level(const std::optional<std::string>& qv_log, std::string_view settings_level) {
    if (qv_log) {
        if (auto level = parse_log_level(*qv_log)) return *level;
    }
    if (auto level = parse_log_level(settings_level)) return *level;
    return LogLevel::info;
}

bool accept_log_target(LogLevel level, std::string_view target) {
    if (level == LogLevel::error || level == LogLevel::warn) return true;
    if (target.starts_with("qv") || target == base::mark_log_target) return true;
    return os::env_path("QV_LOG_ALL").has_value();
}

LogTime log_clock_now() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return {};
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    return {secs.count(), static_cast<std::uint32_t>(nanos.count())};
}

void write_log_timestamp(char* out, LogTime time) noexcept {
    std::int64_t secs = time.seconds < 0 ? 0 : time.seconds;
    std::uint32_t millis = time.seconds < 0 ? 0 : time.nanoseconds / 1'000'000 % 1000;
    std::int64_t days = secs / 86'400;
    std::int64_t rest = secs % 86'400;

    // Days since 1970-01-01 to the proleptic Gregorian date, counting years from March
    // so that the leap day ends the year.
    std::int64_t z = days + 719'468;
    std::int64_t era = z / 146'097;
    std::int64_t doe = z - era * 146'097;
    std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    std::int64_t year = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) ++year;

    auto y = static_cast<unsigned>(year);
    put_two(out, y / 100);
    put_two(out + 2, y % 100);
    out[4] = '-';
    put_two(out + 5, static_cast<unsigned>(month));
    out[7] = '-';
    put_two(out + 8, static_cast<unsigned>(day));
    out[10] = 'T';
    put_two(out + 11, static_cast<unsigned>(rest / 3'600));
    out[13] = ':';
    put_two(out + 14, static_cast<unsigned>(rest % 3'600 / 60));
    out[16] = ':';
    put_two(out + 17, static_cast<unsigned>(rest % 60));
    out[19] = '.';
    out[20] = static_cast<char>('0' + millis / 100);
    put_two(out + 21, millis % 100);
    out[23] = 'Z';
}

std::string format_log_timestamp() {
    return format_log_timestamp(log_clock_now());
}

std::string format_log_timestamp(LogTime time) {
    std::string out(log_timestamp_size, '\0');
    write_log_timestamp(out.data(), time);
    return out;
}

std::string format_log_line(LogTime time, std::chrono::microseconds elapsed, LogLevel level,
                            std::string_view target, std::string_view message,
                            std::string_view trailing_lines) {
    std::string line(line_prefix(time, elapsed.count(), level).view());
    line.append(target);
    line.append(": ");
    base::append_escaped(line, message, log_message_style);
    line.push_back('\n');
    while (!trailing_lines.empty()) {
        const std::size_t end = trailing_lines.find('\n');
        base::append_escaped(line, trailing_lines.substr(0, end), log_message_style);
        line.push_back('\n');
        trailing_lines.remove_prefix(end == std::string_view::npos ? trailing_lines.size() : end + 1);
    }
    return line;
}

std::filesystem::path rotated_log_path(const std::filesystem::path& log_path) {
    std::filesystem::path rotated = log_path;
    rotated += ".1";
    return rotated;
}

std::unique_ptr<Logger> Logger::open(const std::filesystem::path& path, bool echo) {
    std::unique_ptr<LogFile> file;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!ec) {
        auto length = file_length(path);
        if (length && *length > log_rotate_bytes) rename_replacing(path, rotated_log_path(path));
        file = LogFile::open_append(path);
    }
    return std::unique_ptr<Logger>(new Logger(path, std::move(file), echo));
}

Logger::Logger(std::filesystem::path path, std::unique_ptr<LogFile> file, bool echo)
    : path_(std::move(path)),
      echo_(echo),
      start_(std::chrono::steady_clock::now()),
      file_(std::move(file)),
      size_(file_ ? file_->length() : 0),
      emergency_handle_(file_ ? file_->raw() : no_log_handle) {}

Logger::~Logger() = default;

bool Logger::enabled(LogLevel level, std::string_view target) const {
    return accept_log_target(level, target);
}

void Logger::log(const base::LogRecord& record) {
    if (!accept_log_target(record.level, record.target)) return;
    auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    std::string line = format_log_line(log_clock_now(), elapsed, record.level, record.target, record.message,
                                       record.trailing_lines);
    if (echo_) {
        // Through the console layer, so that a Windows console gets the text as UTF-16.
        std::lock_guard echo_lock(echo_mutex);
        os::write_stderr(line);
    }
    std::lock_guard lock(mutex_);
    if (!file_) return;
    write_to_handle(file_->raw(), line);
    size_ += line.size();
    std::uint32_t before = lines_.fetch_add(1, std::memory_order_relaxed);
    if (before % log_rotate_check_lines == log_rotate_check_lines - 1 && size_ > log_rotate_bytes)
        rotate_locked();
}

void Logger::rotate_locked() {
    rename_replacing(path_, rotated_log_path(path_));
    // When the new file cannot be opened the old handle stays; it follows the file to its
    // new name, and the next check comes 256 lines later.
    auto fresh = LogFile::open_append(path_);
    if (!fresh) return;
    emergency_handle_.store(fresh->raw(), std::memory_order_release);
    file_ = std::move(fresh);
    size_ = 0;
}

void Logger::flush() {
    // Lines go straight to the file; taking the lock waits for a write in progress.
    std::lock_guard lock(mutex_);
}

bool Logger::has_file() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

void Logger::write_line_in_emergency(LogLevel level, std::string_view target,
                                     std::string_view message) const noexcept {
    auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    LinePrefix prefix = line_prefix(log_clock_now(), elapsed.count(), level);
    std::intptr_t handles[] = {emergency_handle_.load(std::memory_order_acquire),
                               echo_ ? error_output_handle() : no_log_handle};
    for (std::intptr_t h : handles) {
        if (h == no_log_handle) continue;
        write_to_handle(h, prefix.view());
        write_to_handle(h, target);
        write_to_handle(h, ": ");
        base::write_escaped(message, log_message_style, write_piece_to_handle, &h);
        write_to_handle(h, "\n");
    }
}

LogLevel install_logger(const std::filesystem::path& log_path, std::string_view settings_level, bool echo) {
    LogLevel level = choose_log_level(os::env_var("QV_LOG"), settings_level);
    auto logger = Logger::open(log_path, echo);
    const Logger* raw = logger.get();
    if (base::install_logger(std::move(logger), level))
        installed_logger.store(raw, std::memory_order_release);
    return level;
}

LogLevel init_logging(const Dirs& dirs, std::string_view settings_level, bool echo) {
    return install_logger(log_path(dirs), settings_level, echo);
}

const Logger* installed_log_file_logger() {
    return installed_logger.load(std::memory_order_acquire);
}

}  // namespace qv::config
