// The plug-in folder: the one the environment names, then ../lib/tolvane/ggml or ggml beside
// the program, the system folder, else the build's (on Windows: the named one, else ggml beside
// the program). Each folder loads once however it is written; one that registers nothing is
// reported with the log line that says why. Device texts are made valid UTF-8.

#include "qv-stt/plugins.h"

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-os/machine.h"
#include "qv-stt/backend_log.h"

#include <ggml-backend.h>

#include <mutex>
#include <system_error>

namespace qv::stt {

namespace fs = std::filesystem;

// Links are not followed: a "cpu" that is a symbolic link to a directory does not count. A missing
// or unreadable entry gives another file type, so the answer is false.
bool holds_cpu_plugins(const fs::path& dir) {
    std::error_code ec;
    return fs::symlink_status(dir / "cpu", ec).type() == fs::file_type::directory;
}

// The first candidate that holds a cpu directory wins, so the order of the pushes is the order of
// precedence. build_dir is returned without that check and may hold no plug-ins.
fs::path pick_plugin_dir(const std::optional<fs::path>& env_dir, const std::optional<fs::path>& program,
                         const fs::path& system_dir, const fs::path& build_dir) {
    std::vector<fs::path> candidates;
    if (env_dir) candidates.push_back(*env_dir);
    // A bare program name has no parent path, and joining onto an empty folder would give paths
    // relative to the working directory. For /opt/app/bin/tool the folder is /opt/app/bin, and the
    // second push gives /opt/app/bin/ggml.
    if (program && program->has_parent_path()) {
        const fs::path folder = program->parent_path();
        candidates.push_back(folder / ".." / "lib" / "tolvane" / "ggml");
        candidates.push_back(folder / "ggml");
    }
    candidates.push_back(system_dir);
    for (const fs::path& candidate : candidates) {
        if (holds_cpu_plugins(candidate)) return candidate;
    }
    return build_dir;
}

fs::path pick_plugin_dir_windows(const std::optional<fs::path>& env_dir,
                                 const std::optional<fs::path>& program) {
    if (env_dir && holds_cpu_plugins(*env_dir)) return *env_dir;
    // This folder is returned unchecked. The empty path below is left for a program path that is
    // unknown or has no parent.
    if (program && program->has_parent_path()) return program->parent_path() / "ggml";
    return {};
}

fs::path find_plugin_dir(const std::optional<fs::path>& env_dir) {
    std::optional<fs::path> program;
    if (auto path = os::program_path()) program = *path;
#ifdef _WIN32
    return pick_plugin_dir_windows(env_dir, program);
#else
    return pick_plugin_dir(env_dir, program, fs::path(std::string(system_plugin_dir)),
                           fs::path(QV_GGML_BUILD_DIR));
#endif
}

bool is_plugin_file_name(std::string_view name) {
#ifdef _WIN32
    constexpr std::string_view prefix = "ggml-", suffix = ".dll";
#else
    constexpr std::string_view prefix = "libggml-", suffix = ".so";
#endif
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

std::vector<std::string> ggml_backend_names() {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < ggml_backend_reg_count(); ++i) {
        const char* name = ggml_backend_reg_name(ggml_backend_reg_get(i));
        // A null name becomes an empty string, which keeps one entry per registered backend;
        // load_backends compares these counts.
        names.emplace_back(name ? name : "");
    }
    return names;
}

namespace {

// The same folder however it is written: no "." or "..", no trailing separator.
fs::path folder_key(const fs::path& folder) {
    fs::path key = folder.lexically_normal();
    // /a/b/../c/ normalizes to /a/c/, whose file name is empty, so the parent /a/c is the key.
    // Links are not resolved: two links to one folder give two keys.
    if (!key.has_filename() && key.has_relative_path()) key = key.parent_path();
    return key;
}

bool holds_plugins(const fs::path& folder) {
    std::error_code ec;
    // A folder that is missing or cannot be read sets ec, so the loop ends and the answer is
    // false.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        if (is_plugin_file_name(base::path_text(it->path().filename()))) return true;
    }
    return false;
}

PluginReport load_backends(const fs::path& folder) {
    PluginReport report;
    const std::size_t before = ggml_backend_names().size();
    // Taken before the load, so that a failure line from earlier work is not given as this
    // folder's reason.
    const std::uint64_t mark = log_mark();
    if (!holds_plugins(folder)) {
        report.registered = ggml_backend_names();
        report.failed.push_back(base::format("{}: no plug-ins here", folder));
        return report;
    }
    ggml_backend_load_all_from_path(base::path_text(folder).c_str());
    report.registered = ggml_backend_names();
    // Only the total is compared: if one plug-in registers and another fails, nothing is reported
    // as failed. The names cover the whole process, not just this folder.
    if (report.registered.size() == before) {
        std::string reason =
            first_failure_line(log_lines_since(mark)).value_or(std::string("it did not register a backend"));
        report.failed.push_back(base::format("{}: {}", folder, reason));
    }
    return report;
}

}  // namespace

PluginReport load_ggml_plugins(const fs::path& folder) {
    static std::mutex lock;
    static std::vector<fs::path> loaded;
    // Held through the load itself, so a second caller with the same folder waits for the backends
    // to be registered before it reads their names.
    std::lock_guard guard(lock);
    const fs::path key = folder_key(folder);
    for (const fs::path& done : loaded) {
        // The failure list stays empty here: only the first call for a folder reports why it
        // failed.
        if (done == key) return {ggml_backend_names(), {}};
    }
    // A folder that fails is not tried again either.
    loaded.push_back(key);
    return load_backends(folder);
}

std::vector<GgmlDevice> list_ggml_devices() {
    std::vector<GgmlDevice> devices;
    auto text = [](const char* s) {
        return s ? base::utf16_to_utf8_lossy(base::utf8_to_utf16_lossy(s)) : std::string();
    };
    for (std::size_t i = 0; i < ggml_backend_dev_count(); ++i) {
        ggml_backend_dev_t dev = ggml_backend_dev_get(i);
        GgmlDevice d;
        std::size_t free = 0, total = 0;
        ggml_backend_dev_memory(dev, &free, &total);
        d.memory_free = free;
        d.memory_total = total;
        d.name = text(ggml_backend_dev_name(dev));
        d.description = text(ggml_backend_dev_description(dev));
        d.backend = base::to_lowercase(text(ggml_backend_reg_name(ggml_backend_dev_backend_reg(dev))));
        d.type = static_cast<std::int32_t>(ggml_backend_dev_type(dev));
        devices.push_back(std::move(d));
    }
    return devices;
}

}  // namespace qv::stt
