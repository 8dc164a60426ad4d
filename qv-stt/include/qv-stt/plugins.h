#pragma once
// The ggml back-end plug-ins: which folder they come from, loading a folder of them
// once per process, and the devices the registered back-ends offer.
//
// A plug-in folder holds a "cpu" sub-folder with the CPU variants and may hold a "gpu"
// sub-folder with the Vulkan and CUDA plug-ins. Plug-ins are named "ggml-*.dll" on
// Windows and "libggml-*.so" on Linux.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::stt {

// The system-wide plug-in folder of a Linux installation.
inline constexpr std::string_view system_plugin_dir = "/usr/lib/tolvane/ggml";

// Whether `dir` has a sub-folder "cpu" that is a directory (not a link to one).
bool holds_cpu_plugins(const std::filesystem::path& dir);

// The first candidate that holds CPU plug-ins: the folder QV_GGML_DIR names, the
// program's folder joined with "../lib/tolvane/ggml", then with "ggml", the system
// folder; when none does, the build-time folder, unchecked. The two candidates made from
// the program's path are skipped without one (or without a parent folder).
std::filesystem::path pick_plugin_dir(const std::optional<std::filesystem::path>& env_dir,
                                      const std::optional<std::filesystem::path>& program,
                                      const std::filesystem::path& system_dir,
                                      const std::filesystem::path& build_dir);

// The Windows form: only QV_GGML_DIR and the program's own "ggml" folder are searched,
// and the program's "ggml" folder is also the fallback, so that no folder outside the
// installation (a drive-root "\usr\lib\..." or the build machine's folder) where another
// user could plant libraries is ever loaded from. Without a program path: an empty path.
std::filesystem::path pick_plugin_dir_windows(const std::optional<std::filesystem::path>& env_dir,
                                              const std::optional<std::filesystem::path>& program);

// The speech helper's plug-in folder: the rule of this system (the Windows form on
// Windows) over the value of QV_GGML_DIR, the running program's path and the build-time
// folder.
std::filesystem::path find_plugin_dir(const std::optional<std::filesystem::path>& env_dir);

// Whether a file name is a plug-in's on this system ("ggml-" … ".dll", "libggml-" …
// ".so"; exact case). The case matters even on Windows: ggml's loader takes only names
// written this way, so a folder of "GGML-CPU.DLL" would load nothing, and is reported as
// holding no plug-ins. (The name of a module already loaded is another matter: Windows
// may report it in any case, so cpu_variant_of_module ignores case.)
bool is_plugin_file_name(std::string_view name);

// What loading one folder gave: every back-end registered in the process afterwards,
// in ggml's order, and the problem of this load (none, or one line).
struct PluginReport {
    std::vector<std::string> registered;
    std::vector<std::string> failed;
};

// Loads the folder's plug-ins, at most once per process per folder (compared component
// by component, so separators and a trailing one do not matter; letter case does), under
// one process-wide lock. A folder that cannot be listed or holds no plug-in fails with
// "{folder}: no plug-ins here"; a load that registers no new back-end with "{folder}:
// {reason}", the reason the first captured log line of the load that says it failed,
// else "it did not register a backend". A folder loaded before reports no problem.
PluginReport load_ggml_plugins(const std::filesystem::path& folder);

// The names of the back-ends registered now, in ggml's order.
std::vector<std::string> ggml_backend_names();

// One device as ggml lists it. Texts ggml gives as null are empty.
struct GgmlDevice {
    std::string name;
    std::string description;
    std::string backend;  // lower case
    std::uint64_t memory_free = 0;
    std::uint64_t memory_total = 0;
    std::int32_t type = 0;  // 0 CPU, 1 GPU, 2 integrated GPU, other: accelerator

    friend bool operator==(const GgmlDevice&, const GgmlDevice&) = default;
};

std::vector<GgmlDevice> list_ggml_devices();

}  // namespace qv::stt
