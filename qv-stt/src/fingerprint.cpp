// The machine fingerprint: the Windows build, the helper's version, each display adapter and
// its driver, the Vulkan loader and GPU plug-ins by size and time, and the back-end variables,
// sorted and hashed to 16 hex digits of SHA-256; and up to four lines naming what changed, an
// adapter or file that changed shown once, as it is now.

#include "qv-stt/fingerprint.h"

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/sha256.h"
#include "qv-os/registry.h"
#include "qv-stt/version.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>

namespace qv::stt {

namespace fs = std::filesystem;

// machine_fingerprint looks for these names alone under the "gpu" directory, so a plug-in under
// another name leaves the fingerprint as it was.
std::vector<std::string_view> gpu_plugin_file_names() {
#ifdef _WIN32
    return {"ggml-vulkan.dll", "ggml-cuda.dll"};
#else
    return {"libggml-vulkan.so", "libggml-cuda.so"};
#endif
}

// Identifies a file by size and write time without reading its contents, so a replacement with the
// same size and the same second gives the same part. Any error, not just an absent file, ends in
// "missing".
std::string file_part(std::string_view label, const fs::path& path) {
    const std::string name = base::path_text(path.filename());
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) return base::format("{}:{}:missing", label, name);
    const auto written = fs::last_write_time(path, ec);
    if (ec) return base::format("{}:{}:missing", label, name);
    // The epoch of file_clock differs between standard libraries, so the time is moved to the
    // system clock before it is cut to whole seconds. A time before 1970 becomes 0 rather than
    // wrapping to a huge unsigned number.
    const auto since_epoch = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    const std::uint64_t seconds =
        since_epoch.count() > 0 ? static_cast<std::uint64_t>(since_epoch.count()) : 0;
    return base::format("{}:{}:{}:{}", label, name, static_cast<std::uint64_t>(size), seconds);
}

// Sorts and dedupes the caller's vector in place, so the parts kept in the result are exactly
// those hashed. The order in which adapters are found has no effect, and two identical adapters
// count once.
std::string fingerprint_of(std::vector<std::string>& parts) {
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    base::Sha256 hash;
    for (const std::string& part : parts) {
        hash.update(part);
        // The separator keeps part boundaries in the hash: "ab", "c" and "a", "bc" would otherwise
        // give the same bytes.
        hash.update("\n");
    }
    const base::Sha256Digest digest = hash.finish();
    return base::to_hex(std::span<const std::uint8_t>(digest.data(), 8));
}

MachineFingerprint machine_fingerprint(const EnvReader& env, const fs::path& plugin_dir) {
    MachineFingerprint result;
    std::vector<std::string>& parts = result.parts;

    std::string build;
    std::uint32_t update = 0;
    auto version = os::RegistryKey::open(os::RegistryRoot::local_machine,
                                         "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    // A failed read is not an error here: with nothing read, the part is still written, as
    // "windows:.0".
    if (version && *version) {
        if (auto text = (*version)->read_string("CurrentBuild"); text && *text) build = **text;
        if (auto number = (*version)->read_dword("UBR"); number && *number) {
            update = **number;
        } else if (auto wide = (*version)->read_qword("UBR"); wide && *wide && **wide <= 0xFFFFFFFFu) {
            update = static_cast<std::uint32_t>(**wide);
        }
    }
    parts.push_back(base::format("windows:{}.{}", build, update));
    parts.push_back(base::format("app:{}", helper_version));

    for (const AdapterEntry& entry : scan_display_adapters()) {
        parts.push_back(
            base::format("gpu:{}:{}:{}", entry.description, entry.driver_version, entry.driver_date));
        // Unlike the parts, this list keeps the scan's order and its duplicates.
        result.adapters.push_back(display_adapter(entry));
    }
    if (auto root = env("SystemRoot")) {
        parts.push_back(file_part("vulkan-loader", fs::path(*root) / "System32" / "vulkan-1.dll"));
    }
    for (std::string_view name : gpu_plugin_file_names()) {
        const fs::path file = plugin_dir / "gpu" / fs::path(std::string(name));
        std::error_code ec;
        // An absent plug-in adds no part at all, while an absent Vulkan loader is recorded as
        // "missing".
        if (fs::exists(file, ec) && !ec) parts.push_back(file_part("plugin", file));
    }
    for (std::string_view name :
         {"VK_ICD_FILENAMES", "VK_DRIVER_FILES", "GGML_VK_VISIBLE_DEVICES", "CUDA_VISIBLE_DEVICES"}) {
        // Unset and empty count as the same state.
        if (auto value = env(name); value && !value->empty())
            parts.push_back(base::format("env:{}={}", name, *value));
    }
    // Has to come after the last push_back, since it sorts and hashes what is there.
    result.fingerprint = fingerprint_of(parts);
    return result;
}

std::vector<std::string> fingerprint_changes(const std::vector<std::string>& old_parts,
                                             const std::vector<std::string>& new_parts) {
    const std::set<std::string> before(old_parts.begin(), old_parts.end());
    const std::set<std::string> after(new_parts.begin(), new_parts.end());
    // The key is the text before the second colon: "gpu:X:1.2:d" gives "gpu:X". A part with one
    // colon is its own key, so going from "app:1" to "app:2" yields both "now app:2" and "gone
    // app:1".
    auto item = [](const std::string& part) {
        std::size_t first = part.find(':');
        if (first == std::string::npos) return part;
        std::size_t second = part.find(':', first + 1);
        return second == std::string::npos ? part : part.substr(0, second);
    };
    std::set<std::string> new_items;
    for (const std::string& part : after)
        new_items.insert(item(part));
    std::vector<std::string> lines;
    for (const std::string& part : after) {
        if (!before.contains(part)) lines.push_back("now " + part);
    }
    for (const std::string& part : before) {
        if (!after.contains(part) && !new_items.contains(item(part))) lines.push_back("gone " + part);
    }
    // "gone" lines come last, so they are the first to be cut.
    if (lines.size() > 4) lines.resize(4);
    return lines;
}

}  // namespace qv::stt
