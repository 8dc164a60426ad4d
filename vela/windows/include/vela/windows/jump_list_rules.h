#pragma once
// The taskbar jump list's rules that need no system: what each link carries, and how a
// link the user removed is read back into its recent entry.

#include "vela/backend/menu.h"
#include "vela/windows/dock_menu.h"

#include <string>
#include <string_view>
#include <vector>

namespace vela {

struct JumpListLink {
    std::string arguments;
    std::string description;
    std::string title;
    // Recent links show the file manager's icon.
    bool explorer_icon = false;
    friend bool operator==(const JumpListLink&, const JumpListLink&) = default;
};

// A recent entry's link: its paths quoted as command-line arguments, its full paths one
// per line as the description (which identifies it when the user removes it), and the
// paths' file names, or whole paths when they have none, as the title.
JumpListLink recent_link(const RecentEntry& entry);
// A dock action's link starts the program with "--dock-action" and its index.
JumpListLink task_link(const JumpListTask& task, std::size_t index);

// The entry of a removed link, from its description.
RecentEntry removed_entry(std::string_view description);
// Entries are equal when their paths are, component by component.
bool same_recent_entry(const RecentEntry& a, const RecentEntry& b);

// A Windows path's text (invalid parts become U+FFFD), its last component, and its
// components, read by the Windows rules on every host.
std::string windows_path_text(const std::filesystem::path& path);
std::string windows_file_name(std::string_view path);
std::vector<std::string> windows_path_components(std::string_view path);

}  // namespace vela
