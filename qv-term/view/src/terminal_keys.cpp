// The terminal's key bindings (Tab and Shift+Tab, copy and paste by Ctrl+Shift and by
// Insert, Ctrl+V only where the ctrl-v flag is in the key context), and a framework
// key-down turned into the core's KeyDown.

#include "qv-term/terminal_keys.h"

#include <array>

namespace qv::term {

vela::Result<void> bind_terminal_keys(vela::App& cx) {
    vela::register_actions<qv_terminal::Copy, qv_terminal::SendTab, qv_terminal::SendBacktab,
                           qv_terminal::Paste, qv_terminal::PasteOrCtrlV, qv_terminal::LiteralCtrlV>(cx);
    const std::string context(terminal_key_context);
    const std::string ctrl_v_context = context + " && " + std::string(ctrl_v_paste_flag);
    const std::array<vela::KeyBinding, 8> bindings{{
        {"tab", std::string(qv_terminal::SendTab::name), context},
        {"shift-tab", std::string(qv_terminal::SendBacktab::name), context},
        {"ctrl-shift-c", std::string(qv_terminal::Copy::name), context},
        {"ctrl-shift-v", std::string(qv_terminal::Paste::name), context},
        {"ctrl-v", std::string(qv_terminal::PasteOrCtrlV::name), ctrl_v_context},
        {"ctrl-shift-alt-v", std::string(qv_terminal::LiteralCtrlV::name), context},
        {"ctrl-insert", std::string(qv_terminal::Copy::name), context},
        {"shift-insert", std::string(qv_terminal::Paste::name), context},
    }};
    return vela::bind_keys(cx, bindings);
}

KeyDown terminal_key_down(const vela::KeyDownEvent& event) {
    const vela::Keystroke& k = event.keystroke;
    KeyDown down;
    down.key = KeyInput{k.key,           k.key_char,          k.modifiers.shift,
                        k.modifiers.alt, k.modifiers.control, k.modifiers.platform};
    down.function = k.modifiers.function;
    down.text_from_modifiers = event.text_from_modifiers;
    return down;
}

}  // namespace qv::term
