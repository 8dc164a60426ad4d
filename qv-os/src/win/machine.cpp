// The machine and this program on Windows: processor cores, memory, the CPU's name from the
// registry, the machine's DNS name, the program's path, memory counters, and the thread count
// and parent process from Toolhelp snapshots; trimming empties the working set.

#include "qv-os/machine.h"

#include "qv-base/format.h"
#include "qv-os/error.h"
#include "qv-os/process_list.h"
#include "wide.h"

#include <windows.h>

#include <malloc.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <vector>

namespace qv::os {

// Answers each question with fresh Win32 calls and keeps no state between them, so the functions
// can be called in any order and two calls may differ. The processor counts narrow from logical
// processors to those this process may use or to physical cores, and both narrower counts fall
// back to the logical one when the system gives no usable answer. A failed query comes back as an
// empty optional, a zero or an error, depending on the return type, so a zero from the memory and
// thread functions means unknown. The memory figures all pass through one helper that reads the
// process counters.
std::uint32_t logical_processor_count() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

std::uint32_t usable_processor_count() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
        return logical_processor_count();
    }
    std::uint32_t count = 0;
    // Each step clears the lowest set bit, so the loop runs once per allowed processor: 1011
    // becomes 1010, 1000, then 0, giving 3.
    for (; process != 0; process &= process - 1)
        ++count;
    return count;
}

std::uint32_t physical_core_count() {
    constexpr DWORD entry = sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);
    DWORD length = 0;
    // Called without a buffer, this is meant to fail; it leaves the needed byte count in length.
    GetLogicalProcessorInformation(nullptr, &length);
    if (length >= entry && length % entry == 0) {
        std::vector<SYSTEM_LOGICAL_PROCESSOR_INFORMATION> info(length / entry);
        if (GetLogicalProcessorInformation(info.data(), &length)) {
            std::uint32_t cores = 0;
            for (DWORD i = 0; i < length / entry; ++i) {
                // A core has one such record however many hardware threads it runs, so 4 cores
                // with 8 threads count as 4.
                if (info[i].Relationship == RelationProcessorCore) ++cores;
            }
            if (cores > 0) return cores;
        }
    }
    return logical_processor_count();
}

std::optional<std::uint64_t> total_memory_bytes() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
    return status.ullTotalPhys;
}

std::optional<std::string> cpu_name() {
    const wchar_t* key = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
    const wchar_t* value = L"ProcessorNameString";
    DWORD bytes = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The spare element also covers an odd byte count, which the division rounds down.
    std::vector<wchar_t> buf(bytes / sizeof(wchar_t) + 1);
    bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, buf.data(), &bytes) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The view ends at the first NUL, which leaves out the unused tail of the buffer.
    return detail::from_wide_lossy(std::wstring_view(buf.data()));
}

std::optional<std::string> computer_name() {
    // The first call tells the length with its NUL; the second the length without it.
    DWORD length = 0;
    GetComputerNameExW(ComputerNameDnsHostname, nullptr, &length);
    if (length == 0) return std::nullopt;
    std::wstring name(length, L'\0');
    if (!GetComputerNameExW(ComputerNameDnsHostname, name.data(), &length)) return std::nullopt;
    name.resize(length);
    if (name.empty()) return std::nullopt;
    return detail::from_wide_lossy(name);
}

qv::base::Result<std::filesystem::path> program_path() {
    std::vector<wchar_t> buf(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) {
            return qv::base::fail(
                qv::base::format("cannot find this program's path: {}", os_error_text(last_os_error_code())));
        }
        // A truncated path fills the whole buffer and returns its size, so only a smaller n proves
        // the path is complete.
        if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n));
        // Doubling from 260 reaches 33280 on the eighth try; if that is still too small, the loop
        // gives up.
        if (buf.size() >= 32768) {
            return qv::base::fail("cannot find this program's path: the path is too long");
        }
        buf.resize(buf.size() * 2);
    }
}

std::uint32_t current_process_id() {
    return GetCurrentProcessId();
}

namespace {

std::optional<PROCESS_MEMORY_COUNTERS> memory_counters() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return std::nullopt;
    return counters;
}

}  // namespace

std::uint64_t working_set_kb() {
    auto counters = memory_counters();
    return counters ? counters->WorkingSetSize / 1024 : 0;
}

std::uint64_t peak_working_set_kb() {
    auto counters = memory_counters();
    return counters ? counters->PeakWorkingSetSize / 1024 : 0;
}

// PagefileUsage is the memory committed for this process, whether or not it is resident.
std::uint64_t private_memory_kb() {
    auto counters = memory_counters();
    return counters ? counters->PagefileUsage / 1024 : 0;
}

std::uint32_t thread_count() {
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check in the loop.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    const DWORD self = GetCurrentProcessId();
    std::uint32_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == self) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

ProcessMemory read_process_memory() {
    ProcessMemory memory;
    // One read supplies both figures, so they belong to the same moment; if it fails, both fields
    // keep their defaults.
    if (auto counters = memory_counters()) {
        memory.working_set_kb = counters->WorkingSetSize / 1024;
        memory.private_kb = counters->PagefileUsage / 1024;
    }
    memory.threads = thread_count();
    return memory;
}

std::uint32_t parent_process_id() {
    return running_parent(GetCurrentProcessId()).value_or(0);
}

void trim_working_set() {
    // Passing -1 for both sizes asks the system to remove as many pages as it can; they fault back
    // in when next touched.
    SetProcessWorkingSetSize(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1));
}

void release_free_memory() {
    (void)_heapmin();
}

void share_allocator_arenas() {}

}  // namespace qv::os
