#pragma once
// whisper.cpp's and ggml's own log lines, captured: the speech helper reads them to tell
// whether a GPU really took a model and why a plug-in registered nothing. The last 600
// lines are kept, each with a sequence number counted for the whole process.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::stt {

// The captured lines. One ring serves the process; tests make their own.
class LogRing {
  public:
    static constexpr std::size_t line_capacity = 600;

    // Stores one line with the next sequence number, dropping the oldest beyond 600.
    void append(std::string line);
    // The number the next line will get; 0 once the ring has broken.
    std::uint64_t mark() const;
    // Copies of the lines still kept whose number is at least `mark`, oldest first;
    // empty once the ring has broken.
    std::vector<std::string> lines_since(std::uint64_t mark) const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> lines_;
    std::uint64_t next_ = 0;
    bool broken_ = false;  // an append failed half-way
};

// The text of one raw log line as it is kept: decoded as UTF-8 (invalid sequences
// become U+FFFD) and stripped of white space at its end; none when nothing is left.
std::optional<std::string> clean_log_line(const char* text);

// Routes whisper.cpp's and ggml's log into the process's ring; with echo_lines (the
// helper's QV_STT_LOG) each line is also written to standard error as "[ggml] {}". Once
// per process, before any plug-in is loaded; later calls do nothing.
void install_log_hook(bool echo_lines = false);

// The process ring's mark and lines.
std::uint64_t log_mark();
std::vector<std::string> log_lines_since(std::uint64_t mark);

// The first line that contains "failed", "error" or "cannot" (exact case).
std::optional<std::string> first_failure_line(const std::vector<std::string>& lines);

}  // namespace qv::stt
