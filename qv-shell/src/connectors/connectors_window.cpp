// The connectors window's factory and the program's way to the connector hub.

#include "connectors/connectors_window.h"

#include "connectors/connectors_layout.h"

namespace qv::shell::ui::connectors {

// The lambda keeps one set of deps and hands each new view its own copy, so the factory can be
// called again after a window has closed.
WindowFactory connectors_window_factory(ConnectorsDeps deps) {
    return [deps = std::move(deps)](const WindowRequest&, WindowCloseNotice notice, vela::Window&,
                                    vela::App& cx) -> vela::AnyView {
        return new_connectors_view(deps, std::move(notice), cx);
    };
}

ConnectorsDeps program_connectors_deps(std::function<std::shared_ptr<AgentDesk>()> desk) {
    ConnectorsDeps deps;
    // The desk is asked for at each operation, not here, so these deps can be built before the
    // desk exists; until then an operation fails with a message. `made` holds the desk for the
    // length of the blocking call.
    deps.operation = [desk = std::move(desk)](const ConnectorsOp& op) -> ConnectorsOpResult {
        std::shared_ptr<AgentDesk> made = desk ? desk() : nullptr;
        if (!made) return base::fail("the connector hub is not ready yet");
        return made->connectors_hub_operation(op);
    };
    deps.now_seconds = wall_clock_seconds;
    return deps;
}

}  // namespace qv::shell::ui::connectors
