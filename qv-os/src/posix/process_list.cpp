// The process snapshot on Linux from /proc: the parent from each process's stat, the name from
// the file its exe link names (" (deleted)" dropped), else the command name in the stat; a
// process that ended meanwhile is passed over. A process's running parent from its stat.

#include "qv-os/process_list.h"
#include "qv-base/format.h"
#include "qv-os/error.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace qv::os {

namespace {

std::optional<std::string> read_small_file(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[512];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > 4096) break;
    }
    ::close(fd);
    return out;
}

// The file name of the executable the process runs, or none when it cannot be read.
std::optional<std::string> executable_name(long pid) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%ld/exe", pid);
    char target[4096];
    ssize_t n = ::readlink(path, target, sizeof target);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof target) return std::nullopt;
    std::string_view text(target, static_cast<std::size_t>(n));
    // A file replaced or removed since it started still names the process.
    constexpr std::string_view deleted = " (deleted)";
    if (text.ends_with(deleted)) text.remove_suffix(deleted.size());
    std::size_t slash = text.rfind('/');
    if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// The parent's id in a process's stat text, "<pid> (<comm>) <state> <ppid> ...", whose
// command name may hold parentheses and spaces; none for a text of another form.
std::optional<long> stat_parent(const std::string& stat) {
    std::size_t close = stat.rfind(')');
    if (stat.find('(') == std::string::npos || close == std::string::npos) return std::nullopt;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) return std::nullopt;
    return ppid;
}

}  // namespace

std::optional<std::uint32_t> running_parent(std::uint32_t pid) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/%lu/stat", static_cast<unsigned long>(pid));
    auto stat = read_small_file(path);
    if (!stat) return std::nullopt;
    std::optional<long> ppid = stat_parent(*stat);
    // The kernel hands a process whose parent ended to init at once, so a parent named
    // here runs; init itself started nothing of ours.
    if (!ppid || *ppid <= 1) return std::nullopt;
    return static_cast<std::uint32_t>(*ppid);
}

bool descends_from(std::uint32_t process, std::uint32_t ancestor) {
    return descends_from(process, ancestor, running_parent);
}

qv::base::Result<std::vector<ProcessEntry>> list_processes() {
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr)
        return qv::base::fail(
            qv::base::format("cannot list the processes: {}", os_error_text(last_os_error_code())));
    std::vector<ProcessEntry> out;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
        char path[48];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        auto stat = read_small_file(path);
        if (!stat) continue;  // ended meanwhile
        std::size_t open = stat->find('(');
        std::size_t close = stat->rfind(')');
        std::optional<long> ppid = stat_parent(*stat);
        if (!ppid || close < open) continue;
        ProcessEntry e;
        e.pid = static_cast<std::uint32_t>(pid);
        e.parent_pid = static_cast<std::uint32_t>(*ppid);
        auto name = executable_name(pid);
        e.name = name ? std::move(*name) : stat->substr(open + 1, close - open - 1);
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    return out;
}

}  // namespace qv::os
