// The process snapshot on Windows, from a Toolhelp snapshot of the processes; a process's
// running parent from the same snapshot, checked against the processes' creation times.

#include "qv-os/process_list.h"
#include "handle.h"
#include "qv-base/format.h"
#include "qv-os/error.h"
#include "wide.h"

#include <windows.h>

#include <tlhelp32.h>

#include <unordered_map>

namespace qv::os {

qv::base::Result<std::vector<ProcessEntry>> list_processes() {
    auto failed = [] {
        return qv::base::fail(
            qv::base::format("cannot list the processes: {}", os_error_text(last_os_error_code())));
    };
    detail::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return failed();
    std::vector<ProcessEntry> out;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    if (!Process32FirstW(snapshot.get(), &entry)) {
        if (GetLastError() == ERROR_NO_MORE_FILES) return out;
        return failed();
    }
    do {
        ProcessEntry e;
        e.pid = entry.th32ProcessID;
        e.parent_pid = entry.th32ParentProcessID;
        e.name = detail::from_wide_lossy(entry.szExeFile);
        out.push_back(std::move(e));
        entry.dwSize = sizeof entry;
    } while (Process32NextW(snapshot.get(), &entry));
    return out;
}

namespace {

// Every process's parent id, from one snapshot; empty when none can be taken.
std::unordered_map<std::uint32_t, std::uint32_t> parent_ids() {
    std::unordered_map<std::uint32_t, std::uint32_t> parents;
    detail::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return parents;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        parents.emplace(entry.th32ProcessID, entry.th32ParentProcessID);
        entry.dwSize = sizeof entry;
    }
    return parents;
}

// When a running process was created, in the system's 100 ns units; none when it cannot
// be opened or has ended.
std::optional<std::uint64_t> running_since(std::uint32_t pid) {
    detail::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code) || code != STILL_ACTIVE) return std::nullopt;
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) return std::nullopt;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The parent that the snapshot names for `pid`, when both run and the parent is the older.
std::optional<std::uint32_t> checked_parent(const std::unordered_map<std::uint32_t, std::uint32_t>& parents,
                                            std::uint32_t pid) {
    auto found = parents.find(pid);
    if (found == parents.end()) return std::nullopt;
    return recorded_parent(pid, found->second, running_since);
}

}  // namespace

std::optional<std::uint32_t> running_parent(std::uint32_t pid) {
    return checked_parent(parent_ids(), pid);
}

bool descends_from(std::uint32_t process, std::uint32_t ancestor) {
    const auto parents = parent_ids();
    return descends_from(process, ancestor,
                         [&parents](std::uint32_t pid) { return checked_parent(parents, pid); });
}

}  // namespace qv::os
