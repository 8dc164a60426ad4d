// The process snapshot on Windows, from a Toolhelp snapshot of the processes.

#include "qv-os/process_list.h"
#include "handle.h"
#include "qv-base/format.h"
#include "qv-os/error.h"
#include "wide.h"

#include <windows.h>

#include <tlhelp32.h>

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

}  // namespace qv::os
