#pragma once
// Dock-menu items as the platform keeps them: the framework's action items, each with a
// title and a description, whose position is the index that message 1028 and the
// jump list's task links carry.

#include "vela/backend/menu.h"

#include <memory>
#include <string>
#include <vector>

namespace vela {

struct DockAction {
    std::shared_ptr<const std::string> title;
    std::shared_ptr<const std::string> description;
    // The full name of the framework action it runs.
    std::string action;
};

// A user task of the jump list, in the order of the dock actions.
struct JumpListTask {
    std::string title;
    std::string description;
    friend bool operator==(const JumpListTask&, const JumpListTask&) = default;
};

// The action items in order; any other item is logged and skipped.
std::vector<DockAction> convert_dock_menu(const std::vector<MenuItem>& items);

std::vector<JumpListTask> jump_list_tasks(const std::vector<DockAction>& actions);

}  // namespace vela
