#pragma once
// The settings window's render: the view's model drawn with the kit.

#include "settings/settings_view.h"

namespace qv::shell {

// The whole window: root "settings-root", the 190 px page list and the page panel
// ("settings-page", index), which keeps its scroll position per page.
vela::AnyElement render_settings_view(SettingsView& view, vela::Window& window, SettingsView::Cx& cx);

}  // namespace qv::shell
