// The log file on POSIX: a descriptor opened for appending with close-on-exec, writes retried
// after EINTR and short writes, rename(2) for rotation.

#include "log_file_os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

namespace qv::config {

std::unique_ptr<LogFile> LogFile::open_append(const std::filesystem::path& path) {
    int fd = -1;
    do {
        // O_APPEND makes the system put each write at the file's current end, even when others
        // append too.
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    return std::unique_ptr<LogFile>(new LogFile(fd));
}

// The object owns its descriptor, so a copy of handle_ must not be written to after this.
LogFile::~LogFile() {
    ::close(static_cast<int>(handle_));
}

std::uint64_t LogFile::length() const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

void write_to_handle(std::intptr_t handle, std::string_view text) noexcept {
    if (handle == no_log_handle) return;
    // Each pass drops what was written: of 100 bytes with 60 taken, 40 go to the next pass. An
    // error other than EINTR gives up the rest silently.
    while (!text.empty()) {
        ssize_t n = ::write(static_cast<int>(handle), text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::intptr_t error_output_handle() noexcept {
    return STDERR_FILENO;
}

// An existing `to` is replaced in one step; across file systems rename fails and this gives false.
bool rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Unlike length(), tells a failed look-up (nullopt) from an empty file (0).
std::optional<std::uint64_t> file_length(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace qv::config
