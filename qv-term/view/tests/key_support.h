#pragma once
// Key-downs of the view tests.

#include "vela/input.h"

namespace qv::term::testing {

// AltGr+Q on a German layout as Windows reports it: Ctrl and Alt held, the key "q"
// typing "@", its text made by the modifiers.
inline vela::KeyDownEvent altgr_q() {
    vela::KeyDownEvent altgr;
    altgr.keystroke.key = "q";
    altgr.keystroke.key_char = "@";
    altgr.keystroke.modifiers.control = true;
    altgr.keystroke.modifiers.alt = true;
    altgr.text_from_modifiers = true;
    return altgr;
}

}  // namespace qv::term::testing
