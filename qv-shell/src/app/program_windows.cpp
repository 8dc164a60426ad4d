// The program's table of window views.

#include "app/program_windows.h"

#include "connectors/connectors_window.h"
#include "orb/orb_window.h"

namespace qv::shell {

// Fills the window table piece by piece: the overlay's set-up call takes the desk source, and the
// settings, history, connectors and orb slots each get a factory that takes over its own part of
// `deps`, moved out once.
WindowViews program_window_views(WindowDeps deps) {
    WindowViews views;
    ui::overlay::put_overlay_window(views, std::move(deps.desk));
    views.factory(WindowKind::settings) = settings_window_factory(std::move(deps.settings));
    views.factory(WindowKind::history) = ui::history_view::history_window_factory(std::move(deps.history));
    views.factory(WindowKind::connectors) =
        ui::connectors::connectors_window_factory(std::move(deps.connectors));
    views.factory(WindowKind::orb) = ui::orb::orb_window_factory(std::move(deps.orb));
    return views;
}

}  // namespace qv::shell
