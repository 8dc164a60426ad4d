#pragma once
// The program's window views: the table of every window's factory, put together from what
// each window is made with.

#include "connectors/connectors_view.h"
#include "history/history_window.h"
#include "orb/orb_view.h"
#include "overlay/overlay_window.h"
#include "settings/settings_window.h"
#include "windows/window_views.h"

namespace qv::shell {

// What the windows are made with; tests give their own pieces.
struct WindowDeps {
    // The agent desk of the run (the overlay's agent questions, the connectors' hub).
    ui::overlay::DeskSource desk;
    ui::history_view::HistoryDeps history;
    ui::orb::OrbDeps orb;
    SettingsWindowDeps settings;
    ui::connectors::ConnectorsDeps connectors;
};

// Every kind's factory, the overlay's key bindings and agent notices.
WindowViews program_window_views(WindowDeps deps);

}  // namespace qv::shell
