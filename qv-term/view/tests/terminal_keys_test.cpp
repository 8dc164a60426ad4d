// The terminal's bindings and actions are accepted by the framework, and a key-down keeps
// its modifiers and whether modifiers made its text.

#include "qv-term/terminal_keys.h"

#include "vela/testing/test_app.h"

#include "key_support.h"

#include <gtest/gtest.h>

namespace {

TEST(TerminalKeys, TheEightBindingsAndTheirActionsAreAccepted) {
    vela::TestApp t;
    auto bound = qv::term::bind_terminal_keys(t.app());
    // A failed bind ends the test here and prints the error it returned; the lookups by name below
    // mean something only after a bind that succeeded.
    ASSERT_TRUE(bound) << bound.error().to_string();
    for (std::string_view name :
         {qv_terminal::Copy::name, qv_terminal::SendTab::name, qv_terminal::SendBacktab::name,
          qv_terminal::Paste::name, qv_terminal::PasteOrCtrlV::name, qv_terminal::LiteralCtrlV::name})
        EXPECT_TRUE(vela::is_registered_action(t.app(), name)) << name;
}

TEST(TerminalKeys, AKeyDownKeepsItsModifiersAndWhetherModifiersMadeItsText) {
    qv::term::KeyDown down = qv::term::terminal_key_down(qv::term::testing::altgr_q());
    EXPECT_EQ(down.key.key, "q");
    EXPECT_EQ(down.key.key_char, "@");
    EXPECT_TRUE(down.key.ctrl);
    EXPECT_TRUE(down.key.alt);
    EXPECT_FALSE(down.key.shift);
    EXPECT_FALSE(down.key.win);
    EXPECT_TRUE(down.text_from_modifiers);

    // The platform modifier comes out as key.win, while the function modifier has a flag beside
    // the key, as text_from_modifiers does. Nothing sets text_from_modifiers on this event, so the
    // false below is the event's default carried through; down is replaced whole and keeps nothing
    // of the AltGr key.
    vela::KeyDownEvent win_fn;
    win_fn.keystroke.key = "a";
    win_fn.keystroke.modifiers.platform = true;
    win_fn.keystroke.modifiers.function = true;
    down = qv::term::terminal_key_down(win_fn);
    EXPECT_TRUE(down.key.win);
    EXPECT_TRUE(down.function);
    EXPECT_FALSE(down.text_from_modifiers);
}

}  // namespace
