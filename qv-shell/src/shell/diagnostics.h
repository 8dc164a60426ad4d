#pragma once
// Read-only reports on the running program for the status report and the debug commands:
// its memory figures, and a large test file for terminal throughput checks.

#include "qv-base/json_value.h"
#include "qv-base/result.h"

#include <cstdint>
#include <filesystem>

namespace qv::shell {

// The process's memory figures.
struct Mem {
    std::uint64_t rss_kb = 0;   // the working set
    std::uint64_t pss_kb = 0;   // the same as rss_kb
    std::uint64_t anon_kb = 0;  // private memory (page-file usage)
    std::uint64_t swap_kb = 0;  // always 0
    std::uint64_t threads = 0;  // 0 when they cannot be counted
    friend bool operator==(const Mem&, const Mem&) = default;
};

// Never fails: a figure the system does not tell is 0.
Mem read_mem_stats();
// {"rss_kb":…,"pss_kb":…,"anon_kb":…,"swap_kb":…,"threads":…}
base::json::Value serialize_mem_stats(const Mem& mem);

// Numbered lines of 91 bytes ("00000000 the quick brown fox …") until at least `bytes`
// bytes are written, replacing the file. The folder may be shared: a link or anything but
// a regular file at the path is refused and left untouched. A partly written file stays.
base::Status write_flood_file(const std::filesystem::path& path, std::uint64_t bytes);

}  // namespace qv::shell
