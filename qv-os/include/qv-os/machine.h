#pragma once
// Facts about the machine and the running program. None of them keeps state: each call
// asks the system afresh, and all may be called from any thread.

#include "qv-base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::os {

// Physical processor cores: the processor-core entries of the system's processor
// information (GetLogicalProcessorInformation; the distinct cores of /proc/cpuinfo). When
// that cannot be read or counts none, the logical processor count.
std::uint32_t physical_core_count();

// Logical processors: GetSystemInfo's processor count; the online processors on Linux.
std::uint32_t logical_processor_count();

// The logical processors this process may run on: those of its affinity mask
// (GetProcessAffinityMask; sched_getaffinity of the calling thread on Linux), which a
// container, a job or a start with a restricted mask makes fewer than the machine's. The
// logical processor count when the mask cannot be read; at least 1.
std::uint32_t usable_processor_count();

// Installed physical memory in bytes (GlobalMemoryStatusEx; sysinfo on Linux), or none
// when the system does not tell.
std::optional<std::uint64_t> total_memory_bytes();

// Whether AVX2 instructions can run in this process: the processor reports them (cpuid)
// and the system saves the AVX register state across switches (OSXSAVE and xgetbv).
bool has_avx2();

// The processor's name exactly as the system records it: the registry value
// ProcessorNameString of HKLM\HARDWARE\DESCRIPTION\System\CentralProcessor\0 on Windows,
// the first "model name" of /proc/cpuinfo on Linux. None when it cannot be read as text.
std::optional<std::string> cpu_name();

// This machine's name as the system gives it: its DNS host name (GetComputerNameExW's
// ComputerNameDnsHostname, the device name Windows shows, in its own case); gethostname on
// Linux. Made valid UTF-8; none when the system does not tell.
std::optional<std::string> computer_name();

// The running program's own file (GetModuleFileNameW; /proc/self/exe).
// Fails with "cannot find this program's path: {}".
qv::base::Result<std::filesystem::path> program_path();

// This process's id.
std::uint32_t current_process_id();

// The id of the process that started this one, while it runs (running_parent of this
// process: getppid on Linux, where init's id 1 means that the parent has ended; on
// Windows the parent of this process's Tool Help entry, checked to run and to be older
// than this process). 0 when it has ended or the system does not tell.
std::uint32_t parent_process_id();

// This process's working set (its memory resident in RAM) now and at its peak, in KiB
// rounded down: GetProcessMemoryInfo's WorkingSetSize and PeakWorkingSetSize; VmRSS and
// VmHWM of /proc/self/status on Linux. 0 when the system does not tell.
std::uint64_t working_set_kb();
std::uint64_t peak_working_set_kb();
// This process's private memory in KiB rounded down: GetProcessMemoryInfo's
// PagefileUsage; RssAnon of /proc/self/status on Linux. 0 when the system does not tell.
std::uint64_t private_memory_kb();
// The number of this process's threads: counted in a tool-help thread snapshot; Threads
// of /proc/self/status on Linux. 0 when the system does not tell.
std::uint32_t thread_count();

// The three figures above read together: one look at /proc/self/status on Linux, one
// GetProcessMemoryInfo and one thread snapshot on Windows. Each 0 when the system does not tell.
struct ProcessMemory {
    std::uint64_t working_set_kb = 0;
    std::uint64_t private_kb = 0;
    std::uint32_t threads = 0;
};
ProcessMemory read_process_memory();

// Hands the memory this process no longer uses back to the system: the working set
// emptied (SetProcessWorkingSetSize with both sizes -1) on Windows, the allocator's free
// pages released (malloc_trim(0)) on Linux.
void trim_working_set();

// Hands the allocator's free memory back to the system, and nothing that is in use: after a
// burst of long buffers, say. malloc_trim(0) on Linux, _heapmin on Windows.
void release_free_memory();

// Has the allocator keep four arenas at most, for all the threads together. Left to itself,
// glibc's gives each thread an arena of its own, up to eight per processor, and each keeps
// up to twice the largest block freed so far unused at its top: a program whose many
// threads each wrote a long reply once kept some 80 MB it no longer used. (Handing every
// large block back to the system at once instead made each long read five times slower.)
// Called at the start of the program, before any thread. Nothing on Windows, whose heap is
// one for all the threads.
void share_allocator_arenas();

}  // namespace qv::os
