// Tests of the keyboard mapper's key equivalents and layouts.

#include "vela/windows/keyboard_mapper.h"

#include "vela/log_capture.h"

#include <gtest/gtest.h>

#include <map>

using namespace vela;

namespace {

// A layout as a table: virtual key -> (character, Shift-level text).
class TableKeyboard : public KeyboardSystem {
  public:
    std::map<std::uint32_t, std::pair<char16_t, char16_t>> keys;

    // The state has no key down, so Shift counts as held only when the caller sets it in the state
    // passed to to_unicode.
    std::optional<KeyState> keyboard_state() override { return KeyState{}; }
    int to_unicode(std::uint32_t vk, std::uint32_t, const KeyState& state, char16_t* buffer, int,
                   std::uint32_t) override {
        auto it = keys.find(vk);
        if (it == keys.end()) return 0;
        // Index 0x10 is Shift, and the top bit of its byte means the key is down.
        buffer[0] = (state[0x10] & 0x80) ? it->second.second : it->second.first;
        return 1;
    }
    std::uint32_t virtual_key_to_char(std::uint32_t vk) override {
        auto it = keys.find(vk);
        return it == keys.end() ? 0 : it->second.first;
    }
    // The virtual key doubles as its scan code, as the tests need only a nonzero value. Zero marks
    // a key that the layout lacks.
    std::uint32_t virtual_key_to_scan_code(std::uint32_t vk) override { return keys.count(vk) ? vk : 0; }
};

// The table is keyed by virtual key codes in decimal: 48 to 57 are the digits 0 to 9, the others
// the punctuation keys, each with its unshifted and shifted character.
TableKeyboard us_keyboard() {
    TableKeyboard k;
    k.keys = {{192, {u'`', u'~'}},  {189, {u'-', u'_'}}, {187, {u'=', u'+'}}, {219, {u'[', u'{'}},
              {220, {u'\\', u'|'}}, {221, {u']', u'}'}}, {186, {u';', u':'}}, {222, {u'\'', u'"'}},
              {188, {u',', u'<'}},  {190, {u'.', u'>'}}, {191, {u'/', u'?'}}, {48, {u'0', u')'}},
              {49, {u'1', u'!'}},   {50, {u'2', u'@'}},  {51, {u'3', u'#'}},  {52, {u'4', u'$'}},
              {53, {u'5', u'%'}},   {54, {u'6', u'^'}},  {55, {u'7', u'&'}},  {56, {u'8', u'*'}},
              {57, {u'9', u'('}}};
    return k;
}

// The keys of a German layout that matter here.
TableKeyboard german_keyboard() {
    TableKeyboard k;
    k.keys = {{189, {u'-', u'_'}},
              {191, {u'#', u'\''}},
              {55, {u'7', u'/'}},
              {56, {u'8', u'('}},
              {48, {u'0', u'='}}};
    return k;
}

Keystroke key(std::string name, bool shift = false) {
    Keystroke k;
    k.key = std::move(name);
    k.modifiers.shift = shift;
    return k;
}

}  // namespace

TEST(KeyboardMapper, KeyEquivalentsOnTheUsLayout) {
    auto keyboard = us_keyboard();
    WindowsKeyboardMapper mapper(keyboard);
    ScopedLogCapture log;
    // Shift is folded into the key: "/" with Shift becomes "?" without it. The display fields keep
    // the physical form, "/" plus Shift.
    auto mapped = mapper.map_keystroke(key("/", true), true);
    EXPECT_EQ(mapped.keystroke.key, "?");
    EXPECT_FALSE(mapped.keystroke.modifiers.shift);
    EXPECT_EQ(mapped.display_key, "/");
    EXPECT_TRUE(mapped.display_modifiers.shift);
    EXPECT_TRUE(log.take().empty());

    // Shift is redundant on a key that is already a shifted character, so both forms must map
    // alike. Only the first call passes Shift, which is why a single warning is expected below.
    auto twice = mapper.map_keystroke(key("?", true), true);
    auto once = mapper.map_keystroke(key("?", false), true);
    EXPECT_EQ(twice, once);
    EXPECT_EQ(once.keystroke.key, "?");
    EXPECT_EQ(once.display_key, "/");
    auto records = log.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::warn);
    EXPECT_EQ(records[0].target, "vela_windows::keyboard");
    EXPECT_EQ(records[0].message, "Keystroke '?' has both shift and a shifted key, this is likely a bug");

    // Keys outside the table pass as themselves.
    Keystroke ctrl_a = key("a");
    ctrl_a.modifiers.control = true;
    auto passed = mapper.map_keystroke(ctrl_a, true);
    EXPECT_EQ(passed.keystroke, ctrl_a);
    EXPECT_EQ(passed.display_key, "a");
    EXPECT_EQ(passed.display_modifiers, ctrl_a.modifiers);
}

TEST(KeyboardMapper, WithoutEquivalentsTheActiveLayoutDecides) {
    auto keyboard = german_keyboard();
    WindowsKeyboardMapper mapper(keyboard);
    ScopedLogCapture log;
    // With equivalents off, the keystroke itself stays as it is and only the display form is
    // looked up. In the German table "/" is the shifted character of key 55, so it is shown as 7
    // with Shift.
    auto slash = mapper.map_keystroke(key("/"), false);
    EXPECT_EQ(slash.keystroke.key, "/");
    EXPECT_FALSE(slash.keystroke.modifiers.shift);
    EXPECT_EQ(slash.display_key, "7");
    EXPECT_TRUE(slash.display_modifiers.shift);
    // Key 189 types "-" unshifted, so the display form needs no Shift.
    auto minus = mapper.map_keystroke(key("-"), false);
    EXPECT_EQ(minus.keystroke.key, "-");
    EXPECT_EQ(minus.display_key, "-");
    EXPECT_FALSE(minus.display_modifiers.shift);
    // With the US table, "/" is the German layout's key 191, whose shifted text is "'".
    auto equivalent = mapper.map_keystroke(key("?"), true);
    EXPECT_EQ(equivalent.keystroke.key, "'");
    EXPECT_EQ(equivalent.display_key, "#");
    EXPECT_TRUE(log.take().empty());
    // A US key the layout lacks is logged and passes unchanged.
    auto missing = mapper.map_keystroke(key("`"), true);
    EXPECT_EQ(missing.keystroke.key, "`");
    auto records = log.take();
    ASSERT_EQ(records.size(), 1u);
    // Only the start of the message is compared, which leaves the printed fields of the keystroke
    // open.
    EXPECT_EQ(records[0].message.rfind("Failed to map key equivalent 'Keystroke { ", 0), 0u);
}
