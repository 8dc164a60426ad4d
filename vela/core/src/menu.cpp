// Menus and menu items: their comparisons and makers.

#include "vela/backend/menu.h"

#include <utility>

namespace vela {

// Compares menus by name and items, and makes separators, submenus and actions by setting on a
// default item just what each needs.
bool operator==(const Menu& a, const Menu& b) {
    return a.name == b.name && a.items == b.items;
}

MenuItem MenuItem::separator_item() {
    // Relies on a default item being a separator.
    return MenuItem{};
}

MenuItem MenuItem::submenu_item(Menu menu) {
    MenuItem item;
    item.kind = Kind::submenu;
    item.submenu = std::move(menu);
    return item;
}

MenuItem MenuItem::action_item(std::string name, std::string action) {
    MenuItem item;
    item.kind = Kind::action;
    item.name = std::move(name);
    item.action = std::move(action);
    return item;
}

}  // namespace vela
