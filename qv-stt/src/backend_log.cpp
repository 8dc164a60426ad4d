// The capture of whisper.cpp's and ggml's log lines: one hook per process, each line cleaned
// (ill-formed UTF-8 replaced, trailing white space cut) into a ring that stops keeping lines
// after a failed allocation rather than throw into the C libraries, an optional echo to the
// error output, and the first line that tells of a failure.

#include "qv-stt/backend_log.h"

#include "qv-base/control_escape.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-os/console.h"

#include <ggml.h>
#include <whisper.h>

#include <cstring>
#include <exception>

namespace qv::stt {

void LogRing::append(std::string line) {
    std::lock_guard lock(mutex_);
    if (broken_) return;
    try {
        lines_.push_back(std::move(line));
        ++next_;
        while (lines_.size() > line_capacity)
            lines_.pop_front();
    } catch (const std::exception&) {
        broken_ = true;
    }
}

std::uint64_t LogRing::mark() const {
    std::lock_guard lock(mutex_);
    return broken_ ? 0 : next_;
}

std::vector<std::string> LogRing::lines_since(std::uint64_t mark) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    if (broken_) return out;
    const std::uint64_t first = next_ - lines_.size();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (first + i >= mark) out.push_back(lines_[i]);
    }
    return out;
}

std::optional<std::string> clean_log_line(const char* text) {
    if (text == nullptr) return std::nullopt;
    std::string_view raw(text, std::strlen(text));
    std::string decoded = base::first_invalid_utf8(raw) == raw.size()
                              ? std::string(raw)
                              : base::utf16_to_utf8_lossy(base::utf8_to_utf16_lossy(raw));
    decoded.resize(base::trim_white_space_end(decoded).size());
    if (decoded.empty()) return std::nullopt;
    return decoded;
}

namespace {

LogRing& process_ring() {
    static LogRing ring;
    return ring;
}

bool echo = false;

void backend_log_callback(ggml_log_level, const char* text, void*) {
    try {
        auto line = clean_log_line(text);
        if (!line) return;
        // Echoed into the helper's log: a model's file name in it stays on the line.
        if (echo) os::write_stderr("[ggml] " + base::escape_controls(*line) + "\n");
        process_ring().append(std::move(*line));
    } catch (...) {
        // Nothing may leave a callback of the C libraries.
    }
}

}  // namespace

void install_log_hook(bool echo_lines) {
    static std::once_flag once;
    std::call_once(once, [echo_lines] {
        echo = echo_lines;
        whisper_log_set(backend_log_callback, nullptr);
        ggml_log_set(backend_log_callback, nullptr);
    });
}

std::uint64_t log_mark() {
    return process_ring().mark();
}

std::vector<std::string> log_lines_since(std::uint64_t mark) {
    return process_ring().lines_since(mark);
}

std::optional<std::string> first_failure_line(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.find("failed") != std::string::npos || line.find("error") != std::string::npos ||
            line.find("cannot") != std::string::npos) {
            return line;
        }
    }
    return std::nullopt;
}

}  // namespace qv::stt
