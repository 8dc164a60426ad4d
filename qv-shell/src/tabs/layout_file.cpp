// Saving layout.json through a fixed temporary name and a replace, and loading it only
// when its version, its tab count (1 to 16) and each tab's pane count (1 to 16) are
// right, with the active tab clamped to the last; a read that fails is tried again first.

#include "tabs/layout_file.h"

#include "qv-os/error.h"
#include "qv-os/files.h"
#include "qv-os/read_retry.h"

#include <algorithm>
#include <system_error>
#include <variant>

namespace fs = std::filesystem;

namespace qv::shell {

namespace {

constexpr std::uint32_t layout_version = 1;
constexpr std::size_t saved_tabs_limit = 16;
constexpr std::uint64_t max_panes_per_tab = 16;

// The temporary name is fixed whatever the target's name; the UI thread is the only
// writer, so saves never overlap.
constexpr const char* temporary_file_name = ".layout.json.tmp";

bool usable(const proto::SavedLayout& layout) {
    if (layout.version != layout_version) return false;
    if (layout.tabs.empty() || layout.tabs.size() > saved_tabs_limit) return false;
    return std::ranges::all_of(layout.tabs, [](const proto::SavedTab& tab) {
        std::uint64_t panes = count_saved_panes(tab.root);
        return panes >= 1 && panes <= max_panes_per_tab;
    });
}

}  // namespace

std::uint64_t count_saved_panes(const proto::SavedNode& node) {
    if (std::holds_alternative<proto::SavedPane>(node)) return 1;
    std::uint64_t count = 0;
    for (const proto::SavedNode& child : std::get<proto::SavedSplit>(node).children)
        count += count_saved_panes(child);
    return count;
}

base::Status save_layout(const proto::SavedLayout& layout, const fs::path& path) {
    // A bare name, nothing at all and a root lie in no folder.
    const fs::path folder = path.parent_path();
    if (folder.empty() || !path.has_relative_path()) return base::fail("no parent");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return base::fail(os::os_error(ec));
    os::ReplaceOptions options;
    options.temporary_name = temporary_file_name;
    return os::replace_file(path, proto::serialize_saved_layout(layout), options);
}

std::optional<proto::SavedLayout> load_layout(const fs::path& path) {
    return load_layout(path, os::ReadRetry{});
}

std::optional<proto::SavedLayout> load_layout(const fs::path& path, const os::ReadRetry& retry) {
    auto text = os::read_file_for_update(path, retry);
    if (!text || !*text) return std::nullopt;
    // The reader refuses ill-formed UTF-8 along with every other fault of the text.
    auto layout = proto::parse_saved_layout(**text);
    if (!layout || !usable(*layout)) return std::nullopt;
    layout->active = std::min<std::uint64_t>(layout->active, layout->tabs.size() - 1);
    return std::move(*layout);
}

}  // namespace qv::shell
