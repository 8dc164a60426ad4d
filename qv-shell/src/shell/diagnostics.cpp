// The program's memory figures from the system (PSS is the working set where the system
// has no other), and the flood file: whole numbered lines of plain text, written in blocks
// until at least the size asked for, into a regular file (a link at the path is refused).

#include "shell/diagnostics.h"

#include "qv-base/format.h"
#include "qv-os/file.h"
#include "qv-os/machine.h"

#include <string>

namespace qv::shell {

Mem read_mem_stats() {
    const os::ProcessMemory read = os::read_process_memory();
    Mem mem;
    mem.rss_kb = read.working_set_kb;
    mem.pss_kb = mem.rss_kb;
    // Without a working set the counters were not there.
    if (mem.rss_kb != 0) mem.anon_kb = read.private_kb;
    mem.threads = read.threads;
    return mem;
}

base::json::Value serialize_mem_stats(const Mem& mem) {
    base::json::Object object;
    object.push_back({"rss_kb", base::json::Value(mem.rss_kb)});
    object.push_back({"pss_kb", base::json::Value(mem.pss_kb)});
    object.push_back({"anon_kb", base::json::Value(mem.anon_kb)});
    object.push_back({"swap_kb", base::json::Value(mem.swap_kb)});
    object.push_back({"threads", base::json::Value(mem.threads)});
    return base::json::Value(std::move(object));
}

base::Status write_flood_file(const std::filesystem::path& path, std::uint64_t bytes) {
    constexpr std::size_t buffer_size = 8192;
    auto file = os::File::create_regular(path);
    if (!file) return base::fail(file.error());
    std::string buffer;
    buffer.reserve(buffer_size + 128);
    std::uint64_t written = 0;
    for (std::uint64_t n = 0; written < bytes; ++n) {
        std::string line = base::format(
            "{:08} the quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwxyz\n", n);
        written += line.size();
        buffer += line;
        if (buffer.size() >= buffer_size) {
            if (auto sent = file->write_all(buffer); !sent) return sent;
            buffer.clear();
        }
    }
    if (!buffer.empty()) {
        if (auto sent = file->write_all(buffer); !sent) return sent;
    }
    return file->close();
}

}  // namespace qv::shell
