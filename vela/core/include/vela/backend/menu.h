#pragma once
// Application menus and dock menus as the framework hands them to the platform.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vela {

struct MenuItem;

struct Menu {
    std::string name{};
    // No initializer here: MenuItem is not complete yet, and an empty vector needs none.
    std::vector<MenuItem> items;
    friend bool operator==(const Menu&, const Menu&);
};

struct MenuItem {
    enum class Kind : std::uint8_t { separator, submenu, action };
    Kind kind = Kind::separator;
    // Action items: the label and the full name of the framework action it runs.
    std::string name{};
    std::string action{};
    // Submenu items.
    Menu submenu{};

    static MenuItem separator_item();
    static MenuItem submenu_item(Menu menu);
    static MenuItem action_item(std::string name, std::string action);
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// One recently opened workspace: its paths.
struct RecentEntry {
    std::vector<std::filesystem::path> paths{};
    friend bool operator==(const RecentEntry&, const RecentEntry&) = default;
};

}  // namespace vela
