#pragma once
// The orb window's factory for the window views and the shell's operation on the open one.

#include "orb/orb_view.h"
#include "windows/window_views.h"

namespace qv::shell::ui::orb {

// Makes the orb window's view: an OrbView (its native style set when it has a native
// window, its ticker started).
WindowFactory orb_window_factory(OrbDeps deps);

// The shell's new dictation state for the orb view in the window; fails when the window
// holds none.
base::Status set_orb_window_phase(vela::AnyWindowHandle window, const dictation::DictationSnapshot& state,
                                  vela::App& cx);

}  // namespace qv::shell::ui::orb
