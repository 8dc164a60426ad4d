// The machine and this program on Linux: processors from sysconf, cores told apart by package
// and core id in /proc/cpuinfo, memory from sysinfo, the name from gethostname, the path from
// /proc/self/exe, and memory figures from /proc/self/status, kept open and read again from its
// start (a forked child opens its own); malloc_trim gives freed memory back, and few arenas keep
// little of it unused.

#include "qv-os/machine.h"

#include "qv-base/format.h"
#include "qv-base/utf.h"
#include "qv-os/error.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace qv::os {

namespace {

// "key\t: value" lines of /proc/cpuinfo; the value is what follows ": ".
bool cpuinfo_field(const std::string& line, std::string_view key, std::string& value) {
    if (line.compare(0, key.size(), key) != 0) return false;
    std::size_t colon = line.find(':', key.size());
    if (colon == std::string::npos) return false;
    for (std::size_t i = key.size(); i < colon; ++i) {
        if (line[i] != ' ' && line[i] != '\t') return false;
    }
    std::size_t start = colon + 1;
    if (start < line.size() && line[start] == ' ') ++start;
    value = line.substr(start);
    return true;
}

}  // namespace

std::uint32_t logical_processor_count() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<std::uint32_t>(n) : 1;
}

std::uint32_t usable_processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return logical_processor_count();
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<std::uint32_t>(count) : 1;
}

std::uint32_t physical_core_count() {
    std::ifstream in("/proc/cpuinfo");
    std::set<std::pair<std::string, std::string>> cores;
    std::string line, value, package, core;
    bool have_core = false;
    auto flush = [&] {
        if (have_core) cores.emplace(package, core);
        package.clear();
        core.clear();
        have_core = false;
    };
    while (std::getline(in, line)) {
        if (line.empty()) {
            flush();
        } else if (cpuinfo_field(line, "physical id", value)) {
            package = value;
        } else if (cpuinfo_field(line, "core id", value)) {
            core = value;
            have_core = true;
        }
    }
    flush();
    if (cores.empty()) return logical_processor_count();
    return static_cast<std::uint32_t>(cores.size());
}

std::optional<std::uint64_t> total_memory_bytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

std::optional<std::string> cpu_name() {
    std::ifstream in("/proc/cpuinfo");
    std::string line, value;
    while (std::getline(in, line)) {
        if (cpuinfo_field(line, "model name", value)) return value;
    }
    return std::nullopt;
}

std::optional<std::string> computer_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    std::string text(name);
    if (base::first_invalid_utf8(text) != text.size())
        text = base::utf16_to_utf8_lossy(base::utf8_to_utf16_lossy(text));
    return text;
}

qv::base::Result<std::filesystem::path> program_path() {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return qv::base::fail(qv::base::format("cannot find this program's path: {}", os_error(ec).message));
    return p;
}

namespace {

// This process's id once asked for, 0 before; a child made by fork starts again from 0.
std::atomic<pid_t> known_pid{0};

void forget_pid_in_child() {
    known_pid.store(0, std::memory_order_relaxed);
}

}  // namespace

std::uint32_t current_process_id() {
    pid_t pid = known_pid.load(std::memory_order_relaxed);
    if (pid != 0) return static_cast<std::uint32_t>(pid);
    // The id is kept only once a fork is sure to forget it.
    static const bool forgotten_at_fork = ::pthread_atfork(nullptr, nullptr, forget_pid_in_child) == 0;
    pid = ::getpid();
    if (forgotten_at_fork) known_pid.store(pid, std::memory_order_relaxed);
    return static_cast<std::uint32_t>(pid);
}

namespace {

// /proc/self/status in one piece. The file stays open and is read from its start each
// time (the system writes it anew for every read from the start): the figures below are
// asked for on every status request, and opening the file costs three times the read.
// A child made by fork opens its own. Empty when it cannot be read.
std::string read_proc_status() {
    static std::mutex mutex;
    static int kept = -1;
    static std::uint32_t kept_for = 0;
    std::string text;
    std::lock_guard lock(mutex);
    if (kept < 0 || kept_for != current_process_id()) {
        if (kept >= 0) ::close(kept);  // the parent's, inherited
        kept = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        kept_for = current_process_id();
        if (kept < 0) return text;
    }
    std::size_t used = 0;
    text.resize(4096);
    for (;;) {
        if (used == text.size()) text.resize(text.size() * 2);
        const std::size_t asked = text.size() - used;
        ssize_t got = ::pread(kept, text.data() + used, asked, static_cast<off_t>(used));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
        // The system hands over as much of the text as there is room for: less than asked
        // is its end (a read past it would write the whole text anew to say so).
        if (static_cast<std::size_t>(got) < asked) break;
    }
    text.resize(used);
    return text;
}

// The number of a "Name:   1234 kB" line of the status text, in KiB; 0 when missing.
std::uint64_t status_field(std::string_view status, std::string_view key) {
    for (std::size_t at = 0; at < status.size();) {
        std::size_t end = status.find('\n', at);
        if (end == std::string_view::npos) end = status.size();
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        if (line.size() <= key.size() || !line.starts_with(key) || line[key.size()] != ':') continue;
        std::uint64_t kb = 0;
        std::size_t digit = line.find_first_not_of(" \t", key.size() + 1);
        for (char c : line.substr(digit == std::string_view::npos ? line.size() : digit)) {
            if (c < '0' || c > '9') break;
            kb = kb * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return kb;
    }
    return 0;
}

std::uint64_t status_kb(std::string_view key) {
    return status_field(read_proc_status(), key);
}

}  // namespace

std::uint64_t working_set_kb() {
    return status_kb("VmRSS");
}

std::uint64_t peak_working_set_kb() {
    return status_kb("VmHWM");
}

std::uint64_t private_memory_kb() {
    return status_kb("RssAnon");
}

std::uint32_t thread_count() {
    return static_cast<std::uint32_t>(status_kb("Threads"));
}

ProcessMemory read_process_memory() {
    std::string status = read_proc_status();
    ProcessMemory memory;
    memory.working_set_kb = status_field(status, "VmRSS");
    memory.private_kb = status_field(status, "RssAnon");
    memory.threads = static_cast<std::uint32_t>(status_field(status, "Threads"));
    return memory;
}

std::uint32_t parent_process_id() {
    const pid_t parent = getppid();
    return parent > 1 ? static_cast<std::uint32_t>(parent) : 0;
}

void trim_working_set() {
    malloc_trim(0);
}

void release_free_memory() {
    malloc_trim(0);
}

void share_allocator_arenas() {
    (void)mallopt(M_ARENA_MAX, 4);
}

}  // namespace qv::os
