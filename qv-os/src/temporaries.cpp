// replace_file's own temporaries, ".{target}.{pid}.{n}.tmp": their names made and read back,
// the ones this process is writing registered, and the clean-up that removes only those whose
// writer is gone (a dead process, or this one no longer writing that file).

#include "files_detail.h"

#include "qv-base/format.h"
#include "qv-os/error.h"
#include "qv-os/files.h"

#include <atomic>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace qv::os {

namespace detail {

namespace {

std::mutex active_mutex;
std::set<fs::path>& active_paths() {
    static std::set<fs::path> paths;
    return paths;
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

fs::path next_unique_temporary(const fs::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    fs::path name(".");
    name += target.filename();
    name += qv::base::format(".{}.{}.tmp", current_pid(), counter.fetch_add(1));
    return target.parent_path() / name;
}

std::optional<std::uint32_t> unique_temporary_owner(const fs::path& target_name, const fs::path& name) {
    std::string text = path_text(name);
    std::string prefix = "." + path_text(target_name) + ".";
    constexpr std::string_view suffix = ".tmp";
    if (text.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return std::nullopt;
    std::string_view middle(text);
    middle = middle.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    std::size_t dot = middle.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view pid = middle.substr(0, dot);
    if (!all_digits(pid) || !all_digits(middle.substr(dot + 1)) || pid.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : pid)
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

ActiveTemporary::ActiveTemporary(fs::path path) : path_(std::move(path)) {
    std::lock_guard lock(active_mutex);
    active_paths().insert(path_);
}

ActiveTemporary::~ActiveTemporary() {
    std::lock_guard lock(active_mutex);
    active_paths().erase(path_);
}

bool ActiveTemporary::is_active(const fs::path& path) {
    std::lock_guard lock(active_mutex);
    return active_paths().count(path) != 0;
}

}  // namespace detail

qv::base::Status remove_leftover_temporaries(const fs::path& target) {
    fs::path folder = target.parent_path();
    fs::path target_name = target.filename();
    auto names = folder_entry_names(folder.empty() ? fs::path(".") : folder);
    if (!names) return qv::base::fail(names.error());
    if (!*names) return {};
    const std::uint32_t self = detail::current_pid();
    qv::base::Status outcome;
    for (const fs::path& name : **names) {
        std::optional<std::uint32_t> owner = detail::unique_temporary_owner(target_name, name);
        if (!owner) continue;
        // A writer of this process is known by its registration, under the path it made
        // from the target (for a target without a folder, the bare name); another by its
        // process. A file is never taken from under a writer that runs.
        const fs::path path = folder / name;
        bool live =
            *owner == self ? detail::ActiveTemporary::is_active(path) : detail::process_is_running(*owner);
        if (live) continue;
        qv::base::Status removed = detail::remove_file(path);
        if (!removed && outcome) outcome = removed;
    }
    return outcome;
}

}  // namespace qv::os
