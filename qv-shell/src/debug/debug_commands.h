#pragma once
// The "debug" control request: test scripts and developers drive and read the running
// program through it (keys and mouse events into the overlay, typing into and reading the
// focused terminal, tabs and panes, windows, the history list, a throughput measurement).
// Everything runs on the UI thread; "mouse", "flood" and "above" answer from a task of the
// UI thread after their pauses, all other operations before run_debug_command returns.

#include "common/app_command.h"
#include "common/tray_types.h"
#include "qv-base/json_value.h"
#include "qv-proto/response.h"
#include "qv-term/session.h"

#include "vela/app.h"
#include "vela/input.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

class Shell;
class WindowSide;
class WindowOps;

// What a debug operation reaches: the Shell and its window side (the windows, their views
// and the Hub), the UI context and the desktop's native window operations.
struct DebugContext {
    const Shell& shell;
    WindowSide& side;
    vela::App& cx;
    std::shared_ptr<WindowOps> ops;
    // How long "flood" waits for its end marker.
    std::chrono::nanoseconds flood_limit = std::chrono::seconds(120);
};

// Runs the operation named `op` (matched exactly) with its arguments; answers `reply`
// exactly once.
void run_debug_command(const DebugContext& context, const std::string& op, const base::json::Value& args,
                       ReplyTo<proto::Response> reply);

// --- the reports the operations answer with ---

// The overlay window: {"xid", "active", "bounds", "scale"} and, with a native handle,
// "wm_state" and "x11_geometry"; none while the overlay is not open.
std::optional<base::json::Value> describe_window_state(const DebugContext& context);
// One object per open window, in the order overlay, settings, history, connectors, orb:
// {"kind", "xid", "geometry", "vela"}.
base::json::Value list_open_windows(const DebugContext& context);
// The session of the focused pane of the active tab (the Hub made and its layout restored
// first); none without one.
std::optional<term::TerminalSession> focused_terminal_session(const DebugContext& context);

// --- argument rules and texts, one function each ---

// The text under `key`; empty when missing or not a text.
std::string debug_text_arg(const base::json::Value& args, std::string_view key);
// "recording" → Recording, "busy" → Working, "error" → Error, anything else → Ready.
TrayPhase debug_tray_phase_arg(const base::json::Value& args);
// "flood": 50 MiB without an unsigned "mb"; 0 → 1 MiB; at most 400 MiB.
std::uint64_t flood_bytes(const base::json::Value& args);
// The mouse events of "events" in order, those that do not read as one left out.
std::vector<vela::PlatformInput> read_mouse_events(const base::json::Value& args);
// The set mode flags by their names ("show cursor | bracketed paste"), in bit order.
std::string term_mode_text(std::uint32_t bits);
// "cat {path}; echo {marker}\r" with the path quoted for the shell named by `program`:
// POSIX shells (and any program not known here) in single quotes, PowerShell in single
// quotes with its own doubling; cmd as it stands.
std::string flood_command(const std::filesystem::path& path, std::string_view marker,
                          std::string_view program);
// Whether a line of the screen is exactly the marker (its "\r\n" or "\n" not counted).
bool has_marker_line(std::string_view screen, std::string_view marker);

}  // namespace qv::shell
