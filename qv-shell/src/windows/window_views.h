#pragma once
// The window views: the table of root views and of the operations on the open windows that
// the window side's host reaches through, filled by the pieces that build the windows;
// until then a kind fails with "the {} window is not available in this build yet". And the
// framework's options and appearance of the app's windows.

#include "windows/window_close_notice.h"
#include "windows/window_side.h"

#include "vela/app.h"
#include "vela/view.h"
#include "vela/window_options.h"

#include <memory>

namespace qv::shell {

// The root views of the windows and the one-time preparations that belong to them.
class WindowViews {
  public:
    virtual ~WindowViews() = default;
    // Whether the kind's view can be made in this build; its reason when not.
    virtual base::Status available(WindowKind kind) = 0;
    // The root view of an available kind, made inside its new window; it keeps the notice.
    virtual vela::AnyView make_view(const WindowRequest& request, WindowCloseNotice notice,
                                    vela::Window& window, vela::App& cx) = 0;
    virtual base::Status select_settings_page(vela::AnyWindowHandle window, const std::string& page,
                                              vela::App& cx) = 0;
    virtual base::Status refresh_speech_status(vela::AnyWindowHandle window, vela::App& cx) = 0;
    virtual base::Status set_orb_phase(vela::AnyWindowHandle window,
                                       const dictation::DictationSnapshot& state, vela::App& cx) = 0;
    virtual void bind_terminal_keys(vela::App& cx) = 0;
    virtual void bind_overlay_keys(vela::App& cx) = 0;
    virtual void agents_changed(vela::App& cx) = 0;
    virtual AgentQuestions agent_questions() = 0;
};

// No view is built yet: every kind is "not available", the registrations register nothing.
std::shared_ptr<WindowViews> unavailable_window_views();

// The framework's options of a window: plain windows and the overlay centred across with a
// third of the spare height above; the orb a fixed, unfocused, transparent tool window at
// its place on the displays (primary first); all with the program's app id and idle frame
// interval.
vela::WindowOptions window_options(const WindowRequest& request,
                                   const std::vector<DisplayBounds>& displays = {});

// A window's theme following: when the theme follows the system (`theme_follows_system`,
// read at each change), the kit takes the window's appearance now and on every change for
// as long as the window lives.
void follow_system_appearance(vela::Window& window, vela::App& cx,
                              std::shared_ptr<const bool> theme_follows_system);

// The windowed mode a connection asks for: on Windows in the process's own session (without
// one when it cannot be read); elsewhere without a session.
vela::WindowingMode program_windowed_mode();

}  // namespace qv::shell
