// The paste chord: each one a single batch with the modifiers released in reverse, and a short
// count that fails without sending anything more.

#include "qv-dictation/paste_keys.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv::dictation;

namespace {

// SendInput's stand-in: keeps every call's records and inserts at most `accept` of them.
struct FakeSendInput {
    std::uint32_t accept = 100;
    std::vector<std::vector<KeyInput>> calls;

    SendInputFunction function() {
        return [this](std::span<const KeyInput> inputs) -> qv::base::Result<std::uint32_t> {
            calls.emplace_back(inputs.begin(), inputs.end());
            return std::min<std::uint32_t>(accept, static_cast<std::uint32_t>(inputs.size()));
        };
    }
};

KeyInput down(std::uint16_t key) {
    return {key, 0, 0, 0, 0};
}
KeyInput up(std::uint16_t key) {
    return {key, 0, 2, 0, 0};
}

}  // namespace

TEST(PasteKeys, EachChordIsOneBatchWithTheModifiersReleasedInReverse) {
    FakeSendInput fake;
    ASSERT_TRUE(send_paste_keystrokes(false, fake.function()));
    ASSERT_TRUE(send_paste_keystrokes(true, fake.function()));
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0], (std::vector<KeyInput>{down(0x11), down(0x56), up(0x56), up(0x11)}));
    EXPECT_EQ(fake.calls[1],
              (std::vector<KeyInput>{down(0x11), down(0x10), down(0x56), up(0x56), up(0x10), up(0x11)}));
}

TEST(PasteKeys, AShortCountFailsAndSendsNothingMore) {
    for (std::uint32_t accepted : {0u, 2u, 3u}) {
        FakeSendInput fake;
        fake.accept = accepted;
        auto sent = send_paste_keystrokes(false, fake.function());
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().message,
                  "SendInput accepted " + std::to_string(accepted) + " of 4 key events");
        // No release follows for a press that went in.
        EXPECT_EQ(fake.calls.size(), 1u);
    }
    FakeSendInput fake;
    fake.accept = 5;
    auto sent = send_paste_keystrokes(true, fake.function());
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "SendInput accepted 5 of 6 key events");
}
