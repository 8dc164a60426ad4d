// Dock-menu items turned into the actions the platform keeps, with their descriptions.

#include "vela/windows/dock_menu.h"

#include "vela/log.h"

namespace vela {

// Turns dock-menu items into actions, and those actions into jump-list tasks, keeping the order.
// Items of other kinds are logged and dropped, so an index into the result may differ from the
// menu's.
std::vector<DockAction> convert_dock_menu(const std::vector<MenuItem>& items) {
    std::vector<DockAction> actions;
    for (const auto& item : items) {
        if (item.kind != MenuItem::Kind::action) {
            VELA_LOG_ERROR("vela_windows::platform",
                           "only action items are supported in the dock menu on Windows");
            continue;
        }
        auto title = std::make_shared<const std::string>(item.name);
        auto description =
            item.name == "New Window" ? std::make_shared<const std::string>("Opens a new window") : title;
        actions.push_back({std::move(title), std::move(description), item.action});
    }
    return actions;
}

// Copies both texts out of their shared strings, so neither pointer may be null.
std::vector<JumpListTask> jump_list_tasks(const std::vector<DockAction>& actions) {
    std::vector<JumpListTask> tasks;
    tasks.reserve(actions.size());
    for (const auto& action : actions)
        tasks.push_back({*action.title, *action.description});
    return tasks;
}

}  // namespace vela
