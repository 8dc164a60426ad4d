#pragma once
// The taskbar jump list: "Recent Folders" and the dock actions' user tasks, rebuilt
// whole on every call.

#include "vela/error.h"
#include "vela/windows/jump_list_rules.h"

#include <windows.h>

#include <shobjidl.h>

namespace vela {

// Rebuilds the list and answers the entries the user removed from it. The list is
// committed only after every step succeeded, so a failure keeps the old one. Runs on a
// pool thread: the call enters a COM apartment of its own for its length.
Result<std::vector<RecentEntry>> update_jump_list(const std::vector<RecentEntry>& recent,
                                                  const std::vector<JumpListTask>& tasks);

// One link that starts this program with the link's arguments; the caller releases it.
Result<IShellLinkW*> create_shell_link(const JumpListLink& link);

}  // namespace vela
