#pragma once
// The connectors window's factory for the window views: its root view is a new
// ConnectorsView on the hub control's operation.

#include "connectors/connectors_view.h"
#include "shell/shell_neighbours.h"
#include "windows/window_views.h"

#include <functional>
#include <memory>

namespace qv::shell::ui::connectors {

WindowFactory connectors_window_factory(ConnectorsDeps deps);

// The program's: the agent desk's hub operation (the desk `desk` gives when asked, made by
// the program before any window opens) and the system's wall clock.
ConnectorsDeps program_connectors_deps(std::function<std::shared_ptr<AgentDesk>()> desk);

}  // namespace qv::shell::ui::connectors
