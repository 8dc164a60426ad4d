#include "connectors/connectors_window.h"

#include "connectors/connectors_layout.h"
#include "windows/chained_window_views.h"

namespace qv::shell::ui::connectors {

namespace {

class ConnectorsViews final : public ChainedWindowViews {
  public:
    ConnectorsViews(std::shared_ptr<WindowViews> rest, ConnectorsDeps deps)
        : ChainedWindowViews(std::move(rest)), deps_(std::move(deps)) {}

    base::Status available(WindowKind kind) override {
        if (kind == WindowKind::connectors) return {};
        return rest().available(kind);
    }
    vela::AnyView make_view(const WindowRequest& request, WindowCloseNotice notice, vela::Window& window,
                            vela::App& cx) override {
        if (request.kind != WindowKind::connectors)
            return rest().make_view(request, std::move(notice), window, cx);
        return new_connectors_view(deps_, std::move(notice), cx);
    }

  private:
    ConnectorsDeps deps_;
};

}  // namespace

std::shared_ptr<WindowViews> connectors_window_views(std::shared_ptr<WindowViews> rest, ConnectorsDeps deps) {
    return std::make_shared<ConnectorsViews>(std::move(rest), std::move(deps));
}

ConnectorsDeps program_connectors_deps(std::function<std::shared_ptr<AgentDesk>()> desk) {
    ConnectorsDeps deps;
    deps.operation = [desk = std::move(desk)](const ConnectorsOp& op) -> ConnectorsOpResult {
        std::shared_ptr<AgentDesk> made = desk ? desk() : nullptr;
        if (!made) return base::fail("the connector hub is not ready yet");
        return made->connectors_hub_operation(op);
    };
    deps.now_seconds = wall_clock_seconds;
    return deps;
}

}  // namespace qv::shell::ui::connectors
