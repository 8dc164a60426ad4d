#pragma once
// The orb: a 72 x 72 status light in a window of its own that never takes the focus. It
// shows the dictation state (a glyph, or a running timer while recording) and, after a
// dictation or while the pointer rests on it, a panel with the start of the last
// transcript above or below the circle; the user can drag it, and the place it is
// dropped at is saved as orb.x and orb.y.
//
// The view never opens or closes its window: the shell does, and hands it every new
// dictation state through set_orb_phase. Its window is placed with the desktop's
// operations behind OrbDesktop; without a native window handle placing and dragging do
// nothing. Everything runs on the UI thread.

#include "common/app_command.h"
#include "desktop/window_ops.h"
#include "qv-base/result.h"
#include "qv-dictation/dictation_events.h"
#include "windows/window_close_notice.h"

#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/input.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv::shell::ui::orb {

// The desktop operations of the orb: the cursor with the monitor under it, a window's
// rectangle, moving a window without activating it, the monitor nearest a point, and
// the primary mouse button. Logical pixels throughout.
class OrbDesktop {
  public:
    virtual ~OrbDesktop() = default;
    virtual base::Result<CursorMonitor> cursor_monitor_info() = 0;
    virtual base::Result<LogicalRect> native_window_rect(NativeHandle window) = 0;
    virtual base::Status move_native_window(NativeHandle window, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height) = 0;
    virtual base::Result<LogicalRect> monitor_rect_near(NativeHandle window, std::int32_t x,
                                                        std::int32_t y) = 0;
    virtual bool primary_button_down() = 0;
};

// The orb's desktop over window operations (the system's by default).
std::shared_ptr<OrbDesktop> orb_desktop(std::shared_ptr<WindowOps> ops = system_window_ops());

enum class PanelSide : std::uint8_t { Alone, Above, Below };

struct OrbPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const OrbPoint&, const OrbPoint&) = default;
};

// The fields of the last Done the view was given.
struct LastDone {
    std::string text;
    std::string delivered;
    std::uint64_t seconds = 0;
    std::optional<std::string> notice;
    std::optional<std::string> device;
};

// dictation.preview_max_lines, preview_font_px and preview_enabled as the view copies them.
struct PreviewSettings {
    std::uint32_t max_lines = 3;
    std::uint32_t font_px = 13;
    bool enabled = true;
};

struct OrbView {
    dictation::DictationSnapshot phase;
    std::optional<LastDone> last_done;
    std::optional<NativeHandle> native_window;
    WindowCloseNotice close_notice;
    AppSender commands;
    std::uint64_t drag_generation = 0;
    std::uint64_t ticker_generation = 0;
    std::optional<OrbPoint> anchor{};
    bool dragging = false;
    OrbPoint drag_start_cursor{};
    OrbPoint drag_start_anchor{};
    std::uint32_t preview_max_lines = 3;
    std::uint32_t preview_font_px = 13;
    bool preview_enabled = true;
    float orb_offset = 0;
    float panel_height = 0;
    PanelSide panel_side = PanelSide::Alone;
    bool hovered = false;
    // Where the window's operations and the wall clock (ms since the Unix epoch) come from.
    std::shared_ptr<OrbDesktop> desktop;
    std::function<std::uint64_t()> now_ms;

    vela::AnyElement render(vela::Window& window, vela::Context<OrbView>& cx);
};

// What the view is made with besides the phase, the settings, the handle and the notice.
struct OrbDeps {
    std::shared_ptr<OrbDesktop> desktop;
    std::function<std::uint64_t()> now_ms;
};

// The view at its starting values, holding the window's close notice and a clone of its
// sender; the anchor is the native window's top-left corner when it can be read. Neither
// places the window nor starts the ticker.
OrbView new_orb_view(dictation::DictationSnapshot phase, PreviewSettings preview,
                     std::optional<NativeHandle> native_window, WindowCloseNotice close_notice, OrbDeps deps);

// Takes a new dictation state: remembers a Done, places the window, restarts the ticker and
// renders again.
void set_orb_phase(OrbView& view, dictation::DictationSnapshot phase, vela::Context<OrbView>& cx);
// Re-renders every 500 ms while the phase is Recording; every call ends the earlier ticker.
void start_orb_ticker(OrbView& view, vela::Context<OrbView>& cx);
vela::AnyElement render_orb(OrbView& view, vela::Window& window, vela::Context<OrbView>& cx);

struct OrbLook {
    std::uint32_t color = 0;  // opaque RGB
    std::string glyph;
};
OrbLook orb_glyph(const dictation::DictationSnapshot& phase);

// The recording timer, "{minutes}:{seconds:02}" (no hours); 0:00 for a start to come and
// for none known (0).
std::string orb_timer_text(std::uint64_t now_ms, std::uint64_t started_ms);

// The panel's text (shortened) with its line limit, or none when no panel shows.
struct PanelText {
    std::string text;
    std::uint32_t line_limit = 0;
    friend bool operator==(const PanelText&, const PanelText&) = default;
};
std::optional<PanelText> orb_panel_text(const OrbView& view);

// The panel's footer line: "Dictation failed", "Tolvane" or "Last dictation · ...".
std::string orb_footer_text(const OrbView& view);

// Lays the window out for the current state: the orb alone, or 400 wide with the panel
// above or below, the orb staying where it is on the screen.
void place_orb_window(OrbView& view);
// The circle's hover handler (ignored while dragging).
void on_orb_hover(OrbView& view, bool hovered, vela::Context<OrbView>& cx);
// The circle's press handler: follows the mouse every 16 ms until the primary button is
// up, then saves the place.
void start_orb_drag(OrbView& view, const vela::MouseDownEvent& event, vela::Context<OrbView>& cx);

}  // namespace qv::shell::ui::orb
