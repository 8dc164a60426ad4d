// The debug commands' reports on the windows and the focused terminal, and their argument
// rules and texts.

#include "debug/debug_args.h"
#include "debug/debug_commands.h"
#include "debug/debug_ops.h"
#include "debug/window_probes.h"
#include "desktop/window_ops.h"
#include "qv-base/format.h"
#include "tabs/hub.h"
#include "windows/window_side.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qv::shell {

namespace {

// Reads live window and terminal state for debug commands and turns it into JSON, and reads
// loosely typed JSON arguments into typed values, falling back to defaults instead of reporting
// errors. A window report goes from a slot of the window side to its handle, from there to what
// the framework knows, and through the native handle to the rectangle and flags that WindowOps can
// give. A part that can't be read becomes null or is left out, so one missing window doesn't spoil
// the whole answer. The text helpers further down touch no window and work from their parameters
// alone.
base::json::Value rect_or_null(WindowOps& ops, std::uint64_t native) {
    auto rect = native_window_rect(ops, native);
    if (!rect) return base::json::Value();
    return base::json::Object{{"x", rect->x}, {"y", rect->y}, {"w", rect->width}, {"h", rect->height}};
}

base::json::Value names(const std::vector<std::string>& list) {
    base::json::Array array;
    for (const std::string& name : list)
        array.emplace_back(name);
    return array;
}

}  // namespace

// Gives nullopt when there is no overlay slot. With a slot, the keys come in a fixed order: "xid",
// then what read_window_state adds, then the native parts.
std::optional<base::json::Value> describe_window_state(const DebugContext& context) {
    const std::optional<OverlaySlot>& overlay = context.side.overlay_slot();
    if (!overlay) return std::nullopt;
    base::json::Object state;
    state.push_back(
        {"xid", overlay->native ? base::json::Value(std::uint64_t{*overlay->native}) : base::json::Value()});
    // A window the framework no longer knows leaves its keys out.
    (void)read_window_state(window_of(overlay->window.handle), context.cx, state);
    // The native handle comes from the slot and not from the framework, so these two keys are
    // added even when read_window_state failed.
    if (overlay->native) {
        state.push_back({"wm_state", names(native_window_flags(*context.ops, *overlay->native))});
        state.push_back({"x11_geometry", rect_or_null(*context.ops, *overlay->native)});
    }
    return base::json::Value(std::move(state));
}

base::json::Value list_open_windows(const DebugContext& context) {
    // Names and handles are copied out first, the overlay ahead of the fixed kinds, so the window
    // updates in the second loop hold no reference into the slots. The names view string literals
    // and stay valid.
    std::vector<std::pair<std::string_view, std::uint64_t>> open;
    if (const auto& overlay = context.side.overlay_slot())
        open.emplace_back("overlay", overlay->window.handle);
    constexpr std::array<std::pair<std::string_view, WindowKind>, 4> kinds{
        {{"settings", WindowKind::settings},
         {"history", WindowKind::history},
         {"connectors", WindowKind::connectors},
         {"orb", WindowKind::orb}}};
    for (const auto& [name, kind] : kinds)
        if (const auto& slot = context.side.slot(kind)) open.emplace_back(name, slot->handle);

    base::json::Array windows;
    for (const auto& [kind, handle] : open) {
        // When this fails, the window is still listed, with "xid", "geometry" and "vela" all null.
        // A window that answers but has no native handle has only "vela" filled.
        auto geometry = describe_window_geometry(window_of(handle), context.cx);
        std::uint64_t native_id = 0;
        const bool native = geometry && geometry->native;
        if (native) native_id = *geometry->native;
        base::json::Object entry;
        entry.push_back({"kind", std::string(kind)});
        entry.push_back({"xid", native ? base::json::Value(std::uint64_t{native_id}) : base::json::Value()});
        entry.push_back({"geometry", native ? rect_or_null(*context.ops, native_id) : base::json::Value()});
        entry.push_back({"vela", geometry ? base::json::Value(geometry->size) : base::json::Value()});
        windows.emplace_back(std::move(entry));
    }
    return windows;
}

std::optional<term::TerminalSession> focused_terminal_session(const DebugContext& context) {
    const vela::Entity<Hub>* hub = context.side.ensure_hub().hub();
    if (hub == nullptr) return std::nullopt;
    // The layout is restored in the same update, ahead of the lookup, so a request that comes
    // first in a run can already find a terminal among the saved tabs.
    auto view = hub->update(context.cx, [](Hub& hub, vela::Context<Hub>& cx) {
        hub.restore_layout(cx);
        return hub.focused_terminal();
    });
    if (!view) return std::nullopt;
    return view->read(context.cx).session();
}

// A missing key, a value that is not a string and an empty string all give "", so callers can't
// tell them apart.
std::string debug_text_arg(const base::json::Value& args, std::string_view key) {
    const base::json::Value* member = args.find(key);
    if (member == nullptr || !member->is_string()) return {};
    return member->get_string();
}

// "busy" maps to Working. Any other unlisted word, like a missing argument, falls through to
// Ready.
TrayPhase debug_tray_phase_arg(const base::json::Value& args) {
    const std::string state = debug_text_arg(args, "state");
    if (state == "recording") return TrayPhase::Recording;
    if (state == "busy") return TrayPhase::Working;
    if (state == "error") return TrayPhase::Error;
    return TrayPhase::Ready;
}

// The size is capped before it is multiplied, so a huge number can't overflow: "mb": 1000 becomes
// 400 and gives 419430400 bytes. Zero gives 1 MiB, and a missing value or one that as_u64 doesn't
// accept gives 50 MiB.
std::uint64_t flood_bytes(const base::json::Value& args) {
    constexpr std::uint64_t mib = 1024 * 1024;
    const base::json::Value* mb = args.find("mb");
    std::optional<std::uint64_t> size = mb ? mb->as_u64() : std::nullopt;
    if (!size) return 50 * mib;
    if (*size == 0) return mib;
    return std::min<std::uint64_t>(*size, 400) * mib;
}

// Malformed elements are skipped one by one and the others keep their order, so the result can be
// shorter than the list.
std::vector<vela::PlatformInput> read_mouse_events(const base::json::Value& args) {
    std::vector<vela::PlatformInput> events;
    const base::json::Value* list = args.find("events");
    if (list == nullptr || !list->is_array()) return events;
    for (const base::json::Value& element : list->get_array()) {
        const base::json::Value* x = element.find("x");
        const base::json::Value* y = element.find("y");
        const base::json::Value* type = element.find("type");
        // These checks must come before the conversions below, which dereference the number
        // without testing it.
        if (x == nullptr || !x->is_number() || y == nullptr || !y->is_number() || type == nullptr ||
            !type->is_string())
            continue;
        const vela::Point<float> at{static_cast<float>(*x->as_f64()), static_cast<float>(*y->as_f64())};
        const std::string button_name = debug_text_arg(element, "button");
        const vela::MouseButton button = button_name == "right"    ? vela::MouseButton::right
                                         : button_name == "middle" ? vela::MouseButton::middle
                                                                   : vela::MouseButton::left;
        const std::string& kind = type->get_string();
        if (kind == "down") {
            events.emplace_back(vela::MouseDownEvent{.button = button, .position = at, .click_count = 1});
        } else if (kind == "up") {
            events.emplace_back(vela::MouseUpEvent{.button = button, .position = at, .click_count = 1});
        } else {
            // Any type other than "down" or "up" ends here as a move. The button counts only while
            // "pressed" is true: "button": "right" alone gives a plain move, and with "pressed":
            // true a drag with the right button.
            const base::json::Value* pressed = element.find("pressed");
            const bool held = pressed != nullptr && pressed->as_bool().value_or(false);
            events.emplace_back(vela::MouseMoveEvent{
                .position = at, .pressed_button = held ? std::optional(button) : std::nullopt});
        }
    }
    return events;
}

// Names follow the table's order, and bits outside it are dropped: 0x1005 gives "show cursor |
// alternate screen", with 0x4 ignored. No known bit gives an empty text.
std::string term_mode_text(std::uint32_t bits) {
    constexpr std::array<std::pair<std::uint32_t, std::string_view>, 12> flags{{
        {0x1, "show cursor"},
        {0x2, "application cursor keys"},
        {0x8, "report mouse clicks"},
        {0x10, "bracketed paste"},
        {0x20, "SGR mouse encoding"},
        {0x40, "report all mouse motion"},
        {0x800, "report focus in and out"},
        {0x1000, "alternate screen"},
        {0x2000, "report mouse drags"},
        {0x4000, "UTF-8 mouse encoding"},
        {0x8000, "alternate scroll"},
        {0x10000, "vi mode"},
    }};
    std::string text;
    for (const auto& [bit, name] : flags) {
        if ((bits & bit) == 0) continue;
        if (!text.empty()) text += " | ";
        text += name;
    }
    return text;
}

// The program decides the quoting. For bash, the file /tmp/it's and the marker DONE, the result is
// cat '/tmp/it'\''s'; echo DONE and a carriage return, which acts as the Enter key in a terminal.
std::string flood_command(const std::filesystem::path& path, std::string_view marker,
                          std::string_view program) {
    std::string name = std::filesystem::path(std::string(program)).filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    // This works on the lowered name, so "PowerShell.EXE" also ends up as "powershell".
    if (name.ends_with(".exe")) name.resize(name.size() - 4);
    const std::string bare = path.string();
    std::string quoted;
    if (name == "cmd") {
        quoted = bare;  // cmd has neither cat nor these quotes; the command stays as it is
    } else {
        const bool powershell = name == "powershell" || name == "pwsh";
        quoted = "'";
        for (char c : bare) {
            // PowerShell writes a quote inside single quotes by doubling it. POSIX shells have no
            // escape there, so the string is closed, an escaped quote added and the string opened
            // again.
            if (c == '\'')
                quoted += powershell ? "''" : "'\\''";
            else
                quoted += c;
        }
        quoted += "'";
    }
    return base::format("cat {}; echo {}\r", quoted, marker);
}

// The whole line must equal the marker, so a line that merely contains it, such as the echoed
// command ending in "echo DONE", doesn't count. In that line followed by "DONE\r\n", the second
// line matches once its carriage return is removed.
bool has_marker_line(std::string_view screen, std::string_view marker) {
    while (!screen.empty()) {
        const std::size_t end = screen.find('\n');
        std::string_view line = screen.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line == marker) return true;
        // The last line may lack a newline. It has been compared by now, and stopping here keeps
        // end + 1 from being computed from npos.
        if (end == std::string_view::npos) break;
        screen.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace qv::shell
