// Tests of key messages turned into key events: characters, keystrokes and modifier
// changes.

#include "vela/windows/key_input.h"

#include "vela/log_capture.h"

#include <gtest/gtest.h>

#include <map>

using namespace vela;

namespace {

// A US keyboard with one dead key (the acute accent on VK_OEM_6) and AltGr+E typing the
// euro sign.
class FakeKeyboard : public KeyboardSystem {
  public:
    KeyState state{};
    bool state_fails = false;
    int calls = 0;
    // What each ToUnicode call was given: scan code and flags.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> given;

    std::optional<KeyState> keyboard_state() override {
        if (state_fails) return std::nullopt;
        return state;
    }
    int to_unicode(std::uint32_t vk, std::uint32_t scan_code, const KeyState& keys, char16_t* buffer, int,
                   std::uint32_t flags) override {
        ++calls;
        given.emplace_back(scan_code, flags);
        bool shift = keys[0x10] & 0x80, control = keys[0x11] & 0x80, alt = keys[0x12] & 0x80;
        if (vk == 0xDD) {
            buffer[0] = u'\u00b4';
            return -1;
        }
        if (vk == 'E' && control && alt) {
            buffer[0] = u'\u20ac';
            return 1;
        }
        if (vk >= 'A' && vk <= 'Z') {
            buffer[0] = control ? char16_t(vk - 'A' + 1) : char16_t(shift ? vk : vk - 'A' + 'a');
            return 1;
        }
        static const std::map<std::uint32_t, std::pair<char16_t, char16_t>> keys_table = {
            {'1', {u'1', u'!'}},
            {'7', {u'7', u'&'}},
            {0xBF, {u'/', u'?'}},
            {0x20, {u' ', u' '}},
            {0x0D, {u'\r', u'\r'}}};
        if (auto it = keys_table.find(vk); it != keys_table.end()) {
            buffer[0] = shift ? it->second.second : it->second.first;
            return 1;
        }
        return 0;
    }
    std::uint32_t virtual_key_to_char(std::uint32_t vk) override {
        if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
        if (vk == 0xBF) return '/';
        if (vk == 0xDD) return 0x80000000u | 0xB4;
        if (vk == 0xDE) return 0xD800;
        return 0;
    }
    std::uint32_t virtual_key_to_scan_code(std::uint32_t vk) override { return vk; }
};

Modifiers shift() {
    return {.shift = true};
}

}  // namespace

TEST(KeyChars, TheUnshiftedCharacterAndTheShiftLevelText) {
    FakeKeyboard keyboard;
    EXPECT_EQ(key_char_for_virtual_key(keyboard, 'A'), "a");
    EXPECT_EQ(key_char_for_virtual_key(keyboard, '1'), "1");
    // A dead key's character comes with the top bit set.
    EXPECT_EQ(key_char_for_virtual_key(keyboard, 0xDD), "\u00b4");
    EXPECT_EQ(key_char_for_virtual_key(keyboard, 0xDE), std::nullopt);
    EXPECT_EQ(key_char_for_virtual_key(keyboard, 0x70), std::nullopt);
    EXPECT_EQ(key_to_text(keyboard, '1', 2), "!");
    EXPECT_EQ(key_to_text(keyboard, 0xBF, 0x35), "?");
    EXPECT_EQ(key_to_text(keyboard, 0xDD, 0x1B), "\u00b4");
    // Enter types a control character: no text.
    EXPECT_EQ(key_to_text(keyboard, 0x0D, 0x1C), std::nullopt);
}

// Asking what a key types must not eat a pending dead key (flag 4), and the Shift-level
// text is asked as if a menu were active (flag 1) with the scan code's low byte.
TEST(KeyChars, AskingLeavesTheSystemsKeyboardStateAlone) {
    FakeKeyboard keyboard;
    keyboard.state[0x11] = keyboard.state[0x12] = 0x80;
    ASSERT_TRUE(build_key_stroke(keyboard, 'E', 0x01120001, {.control = true, .alt = true}));
    ASSERT_EQ(keyboard.given.size(), 2u);
    for (auto [scan_code, flags] : keyboard.given) {
        EXPECT_EQ(scan_code, 0x0112u);
        EXPECT_EQ(flags, 4u);
    }
    keyboard.given.clear();
    keyboard.state = {};
    keyboard.state[0x10] = 0x80;
    ASSERT_TRUE(build_key_stroke(keyboard, '1', 0x01020001, shift()));
    EXPECT_EQ(keyboard.given, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x0102, 4}, {0x02, 5}}));
}

TEST(BuildKeyStroke, NamesAndCharactersOnAUsLayout) {
    struct Case {
        const char* what;
        std::uint32_t vk;
        std::vector<std::uint32_t> down;
        Modifiers modifiers;
        std::optional<BuiltKeyStroke> expected;
    };
    const Case cases[] = {
        {"a", 'A', {}, {}, BuiltKeyStroke{{{}, "a", "a"}, false}},
        {"Shift+A keeps Shift", 'A', {0x10}, shift(), BuiltKeyStroke{{shift(), "a", "A"}, false}},
        {"Shift+1 is named by what it types", '1', {0x10}, shift(), BuiltKeyStroke{{{}, "!", "!"}, false}},
        {"Shift+/", 0xBF, {0x10}, shift(), BuiltKeyStroke{{{}, "?", "?"}, false}},
        {"Ctrl+A types no text",
         'A',
         {0x11},
         {.control = true},
         BuiltKeyStroke{{{.control = true}, "a", std::nullopt}, false}},
        {"AltGr+E types the euro sign",
         'E',
         {0x11, 0x12},
         {.control = true, .alt = true},
         BuiltKeyStroke{{{.control = true, .alt = true}, "e", "\u20ac"}, true}},
        {"a dead key", 0xDD, {}, {}, BuiltKeyStroke{{{}, "\u00b4", "\u00b4"}, true}},
        {"enter has a name and no text", 0x0D, {}, {}, BuiltKeyStroke{{{}, "enter", std::nullopt}, false}},
        {"space", 0x20, {}, {}, BuiltKeyStroke{{{}, "space", " "}, false}},
        {"f5", 0x74, {}, {}, BuiltKeyStroke{{{}, "f5", std::nullopt}, false}},
        {"f24", 0x87, {}, {}, BuiltKeyStroke{{{}, "f24", std::nullopt}, false}},
        {"a key without a name", 0x90, {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeKeyboard keyboard;
        for (auto vk : c.down)
            keyboard.state[vk] = 0x80;
        EXPECT_EQ(build_key_stroke(keyboard, c.vk, 0x001E0001, c.modifiers), c.expected) << c.what;
    }
}

TEST(BuildKeyStroke, WithoutTheKeyboardStateThereIsNoCharacter) {
    FakeKeyboard keyboard;
    keyboard.state_fails = true;
    EXPECT_EQ(build_key_stroke(keyboard, 'A', 0, {}), (BuiltKeyStroke{{{}, "a", std::nullopt}, false}));
}

// The window reports each change the tracker gives to its input callback, and tells the
// tracker when the callback took it.
TEST(ModifierTracker, ReportsOnlyChanges) {
    ModifierTracker tracker;
    // A key message as the window handles it with an input callback installed.
    auto handled = [&](std::uint32_t vk, Modifiers modifiers, Capslock capslock) {
        KeyClassification c = tracker.classify(vk, modifiers, capslock);
        if (auto* change = std::get_if<ModifiersChangedEvent>(&c.result)) tracker.reported(vk, *change);
        return c;
    };
    auto is_change = [](const KeyClassification& c) {
        return std::holds_alternative<ModifiersChangedEvent>(c.result);
    };
    auto is_nothing = [](const KeyClassification& c) {
        return std::holds_alternative<KeyClassification::Nothing>(c.result);
    };
    // Shift pressed, held (auto-repeat), released.
    EXPECT_TRUE(is_change(handled(0x10, shift(), {})));
    EXPECT_TRUE(is_nothing(handled(0x10, shift(), {})));
    EXPECT_TRUE(is_change(handled(0x10, {}, {})));
    // Caps Lock is its own memory.
    auto caps = handled(0x14, {}, {true});
    ASSERT_TRUE(is_change(caps));
    EXPECT_EQ(std::get<ModifiersChangedEvent>(caps.result).capslock, Capslock{true});
    EXPECT_TRUE(is_nothing(handled(0x14, {}, {true})));
    EXPECT_TRUE(is_nothing(handled(0xE7, {}, {})));
    EXPECT_TRUE(std::holds_alternative<KeyClassification::BuildStroke>(handled('A', {}, {}).result));
    // After activation the same state is reported again.
    tracker.reset();
    EXPECT_TRUE(is_change(handled(0x12, {}, {})));
    EXPECT_TRUE(is_change(handled(0x14, {}, {true})));
}

// A change that reached no input callback (a key before the callback is installed, or one
// that comes while the callback runs and pumps messages) was reported to nobody: the next
// key of its kind reports the state, even when it is the same.
TEST(ModifierTracker, AChangeReportedToNobodyIsReportedByTheNextKey) {
    ModifierTracker tracker;
    ASSERT_TRUE(std::holds_alternative<ModifiersChangedEvent>(tracker.classify(0x10, shift(), {}).result));
    ASSERT_TRUE(std::holds_alternative<ModifiersChangedEvent>(tracker.classify(0x14, {}, {true}).result));
    KeyClassification again = tracker.classify(0x10, shift(), {true});
    ASSERT_TRUE(std::holds_alternative<ModifiersChangedEvent>(again.result));
    EXPECT_EQ(std::get<ModifiersChangedEvent>(again.result).modifiers, shift());
    EXPECT_TRUE(std::holds_alternative<ModifiersChangedEvent>(tracker.classify(0x14, shift(), {true}).result));
    // Once reported, the same state is not reported again; each memory keeps its own.
    tracker.reported(0x10, std::get<ModifiersChangedEvent>(again.result));
    EXPECT_TRUE(std::holds_alternative<KeyClassification::Nothing>(tracker.classify(0x10, shift(), {true}).result));
    EXPECT_TRUE(std::holds_alternative<ModifiersChangedEvent>(tracker.classify(0x14, shift(), {true}).result));
}

TEST(CharacterAssembler, PairsSurrogatesAndLeavesControlsToDefaultProcessing) {
    ScopedLogCapture capture;
    CharacterAssembler chars;
    EXPECT_EQ(chars.feed(u'x'), "x");
    EXPECT_EQ(chars.feed(0xD83D), std::nullopt);
    EXPECT_EQ(chars.feed(0xDE00), "\U0001F600");
    EXPECT_EQ(chars.feed(0x0D), std::nullopt);
    EXPECT_EQ(chars.feed(0x85), std::nullopt);
    EXPECT_TRUE(capture.take().empty());
    // A high surrogate followed by an ordinary unit is dropped.
    EXPECT_EQ(chars.feed(0xD83D), std::nullopt);
    EXPECT_EQ(chars.feed(u'y'), "y");
    EXPECT_EQ(chars.feed(0xDE00), std::nullopt);
    auto records = capture.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::warn);
    EXPECT_EQ(records[0].target, "vela_windows::events");
    EXPECT_EQ(records[0].message, "Received low surrogate without a preceding high surrogate: 56832");
}
