// The standard streams on POSIX: the UTF-8 bytes written as they are, retried after EINTR, a
// failed write dropped.

#include "qv-os/console.h"

#include <unistd.h>
#include <cerrno>

namespace qv::os {

namespace {

void write_out(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void write_stdout(std::string_view text) {
    write_out(STDOUT_FILENO, text);
}
void write_stderr(std::string_view text) {
    write_out(STDERR_FILENO, text);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace qv::os
