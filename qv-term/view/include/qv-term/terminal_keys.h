#pragma once
// The terminal's actions and key bindings, and the key-down of the framework as the
// terminal's key handling sees it.

#include "qv-term/view_core.h"
#include "vela/actions.h"
#include "vela/input.h"

#include <string_view>

namespace qv_terminal {

struct Copy {
    static constexpr std::string_view name = "qv_terminal::Copy";
};
struct SendTab {
    static constexpr std::string_view name = "qv_terminal::SendTab";
};
struct SendBacktab {
    static constexpr std::string_view name = "qv_terminal::SendBacktab";
};
struct Paste {
    static constexpr std::string_view name = "qv_terminal::Paste";
};
struct PasteOrCtrlV {
    static constexpr std::string_view name = "qv_terminal::PasteOrCtrlV";
};
struct LiteralCtrlV {
    static constexpr std::string_view name = "qv_terminal::LiteralCtrlV";
};

}  // namespace qv_terminal

namespace qv::term {

// The key context of a terminal view and its flag for Ctrl+V pasting.
inline constexpr std::string_view terminal_key_context = "QvTerminal";
inline constexpr std::string_view ctrl_v_paste_flag = "ctrl_v_paste";

// Registers the six actions and binds the eight keystrokes, in order; the shell calls
// it once at start.
vela::Result<void> bind_terminal_keys(vela::App& cx);

// The framework's key-down as the terminal's handler takes it: the Windows key is the
// platform modifier, Fn stays apart from the encoder's modifiers.
KeyDown terminal_key_down(const vela::KeyDownEvent& event);

}  // namespace qv::term
