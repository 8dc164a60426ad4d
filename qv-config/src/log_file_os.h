#pragma once
// The log file as the operating system holds it: appended to, shared so that others may
// read, rename and delete it while it is open, never inherited by child processes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace qv::config {

class LogFile {
  public:
    // Opens for appending, creating the file; null when that fails.
    static std::unique_ptr<LogFile> open_append(const std::filesystem::path& path);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // The current length; 0 when it cannot be read.
    std::uint64_t length() const;
    std::intptr_t raw() const { return handle_; }

  private:
    explicit LogFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

inline constexpr std::intptr_t no_log_handle = -1;

// Writes all of text, retrying after an interruption; gives up silently on any other
// failure or when nothing is accepted. Safe in a signal handler.
void write_to_handle(std::intptr_t handle, std::string_view text) noexcept;

// The process's error output as a raw handle, or no_log_handle.
std::intptr_t error_output_handle() noexcept;

// Renames from over to; false on failure.
bool rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The length of the file at path, or none.
std::optional<std::uint64_t> file_length(const std::filesystem::path& path);

}  // namespace qv::config
